// Harness: objects of every class with ROOT I/O, damaged and read back. The
// input chooses a class and a list of damages to one object of it, as a
// damaged file can give them: a persistent number of the object (a count, an
// index, a time step) set to any value, an array of it resized, a pointer of it
// emptied or made to refer to another object of the object, a waveform of it
// whose contents disagree with its axis. The object is written with ROOT's
// class I/O and read back; the class's repair after reading makes the copy
// safe, and the harness calls a few of its methods, makes its tree where it has
// one, and deletes it.
//
// The damage is done to the members, not to ROOT's framing of them (byte
// counts, class tags, string lengths): ROOT trusts that framing, and a damaged
// one fails inside ROOT before any repair of the library can run.
#include "Elec.h"
#include "FuzzUtil.h"
#include "MeasureWF.h"
#include "MultiSim.h"
#include "MultiWF.h"
#include "PSTCT.h"
#include "ScanSim.h"
#include "TCTConv.h"
#include "TCTReflect.h"
#include "TCTScan.h"
#include "WaveTreeInfo.h"

#include "TArrayF.h"
#include "TArrayI.h"
#include "TBufferFile.h"
#include "TClass.h"
#include "TDataMember.h"
#include "TDataType.h"
#include "TGraph.h"
#include "TH1.h"
#include "TList.h"
#include "TRealData.h"
#include "TTree.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define DK_LSAN 1
#endif
#endif

namespace {

const char *const kClasses[] = {"MeasureWF", "MultiWF", "PSTCT", "TCTScan", "TCTConv", "Elec", "TCTReflect",
                                "WaveTreeInfo"};
constexpr int kNumClasses = sizeof kClasses / sizeof kClasses[0];

TH1F *Wave(const char *name, int n, double scale)
{
   TH1F *h = new TH1F(name, name, n, -5, 45);
   h->SetDirectory(nullptr);
   for (int i = 1; i <= n; i++) {
      const double t = h->GetBinCenter(i);
      h->SetBinContent(i, t > 0 ? scale * t * std::exp(-t / 5) : 0);
   }
   return h;
}

// The calls that walk every sample are made on objects of at most this many
// samples: a damaged count of millions is sound, but slow under the sanitizers.
constexpr Long64_t kMostSamples = 20000;

Long64_t Samples(MeasureWF *m)
{
   Long64_t n = 0;
   for (Int_t i = 0; i < m->GetEntries(); i++)
      if (TH1F *h = m->GetHA(i))
         n += h->GetNcells();
   return n;
}

void Calls(MeasureWF *m)
{
   const Int_t n = m->GetEntries();
   // a damaged count of voltages may be any number up to the set's limit of a
   // million: sound, but each of these calls prints or looks at every slot
   if (n > 1000)
      return;
   for (Int_t i = 0; i < n && i < 3; i++) {
      m->Integral(i, 0, 20);
      if (TH1F *h = m->GetHA(i))
         h->Integral();
   }
   m->Info();
   if (Samples(m) <= kMostSamples)
      delete m->MakeTree("wf");
}

void Calls(MultiWF *m)
{
   m->Info();
   delete m->CMHisto();
   delete m->Average(1, 2);
   if (m->GetPoints() <= kMostSamples) {
      m->Sett0(-5e-9);
      m->FitShape(2, 10);
   }
}

void Calls(PSTCT *s)
{
   s->PrintInfo();
   // GetHA hands out the stored waveform, or a copy of the caller's when it corrects one
   TH1F *h = s->GetHA(0, 0);
   if (h && !(s->histo1 && s->histo1->GetEntriesFast() > 0 && s->histo1->UncheckedAt(0) == h))
      delete h;
   delete s->ModGetHA(0, 0);
   delete s->Projection(0, 0, 0, 0, 0, 0, 0, 2);
   if ((Long64_t)s->NumWF * s->NP <= kMostSamples)
      delete s->MakeTree("scan");
}

void Calls(TCTScan *s)
{
   s->Info();
   Long64_t n = 0;
   for (Int_t i = 0; i < s->GetNum() && i < 3; i++)
      if (MeasureWF *m = s->Get(i)) {
         Calls(m);
         n += m->GetEntries() > 1000 ? kMostSamples + 1 : Samples(m);
      }
   if (s->GetNum() <= 3 && n <= kMostSamples)
      delete s->MakeTree("series");
}

void Calls(TCTConv *c)
{
   static TH1F *pulse = Wave("fuzzpulse", 100, 0.01);
   delete c->Draw(0);
   if (c->Nfine <= kMostSamples) {
      c->GetIndCur(pulse, -1, -1);
      delete c->Draw(1);
   }
}

void Calls(TCTReflect *r)
{
   std::unique_ptr<TH1F> h(Wave("fuzzrefl", 100, 0.01));
   delete r->CorrReflCopy(h.get());
   delete r->SubRefWF(h.get(), 1);
}

void Calls(Elec *e)
{
   std::unique_ptr<TH1F> h(Wave("fuzzelec", 100, 0.01));
   e->Revpreamp(h.get(), 1e9);
}

void Exercise(int k, void *obj)
{
   switch (k) {
   case 0: Calls(static_cast<MeasureWF *>(obj)); break;
   case 1: Calls(static_cast<MultiWF *>(obj)); break;
   case 2: Calls(static_cast<PSTCT *>(obj)); break;
   case 3: Calls(static_cast<TCTScan *>(obj)); break;
   case 4: Calls(static_cast<TCTConv *>(obj)); break;
   case 5: Calls(static_cast<Elec *>(obj)); break;
   case 6: Calls(static_cast<TCTReflect *>(obj)); break;
   default: static_cast<WaveTreeInfo *>(obj)->Print(); break;
   }
}

// The fuzzer's bytes, taken a few at a time (zeros once they run out).
struct Bytes {
   const uint8_t *p, *end;
   uint8_t U8() { return p < end ? *p++ : 0; }
   int32_t I32()
   {
      uint32_t v = 0;
      for (int i = 0; i < 4; i++)
         v = v << 8 | U8();
      return (int32_t)v;
   }
   bool More() const { return p < end; }
};

// The record and scan files of the seed objects, written once.
const std::string &RecordFile()
{
   static const std::string f = [] {
      driftsim::MultiModel mm;
      mm.points = 50;
      mm.events_per_voltage = 4;
      const std::string path = dkfuzz::WorkDir() + "/seed.rec";
      driftsim::WriteMulti(path, mm, false);
      return path;
   }();
   return f;
}

const std::string &ScanFile()
{
   static const std::string f = [] {
      scansim::Model sm;
      sm.nx = 4;
      sm.np = 40;
      const std::string path = dkfuzz::WorkDir() + "/seed.scan";
      scansim::WriteBinary(path, sm, true);
      return path;
   }();
   return f;
}

MeasureWF *NewSet()
{
   MeasureWF *m = new MeasureWF(4);
   for (int i = 0; i < 4; i++) {
      std::unique_ptr<TH1F> h(Wave("w", 60, 0.01 * (i + 1)));
      m->AddHisto(i, -100.f * (i + 1), h.get());
   }
   return m;
}

// A fresh object of class k, as the program makes one.
void *NewObject(int k)
{
   switch (k) {
   case 0: return NewSet();
   case 1: {
      MultiWF *w = new MultiWF(RecordFile().c_str(), -1111, 2);
      w->GetNextEvent();
      return w;
   }
   case 2: {
      PSTCT *s = new PSTCT(ScanFile().c_str(), 0, 1);
      std::unique_ptr<TH1F> ref(Wave("ref", 40, 0.001));
      s->SetSubRefWF(ref.get());
      return s;
   }
   case 3: {
      // a series that owns its sets, as one read from files or from a ROOT file does
      std::unique_ptr<MeasureWF> a(NewSet()), b(NewSet());
      TCTScan borrowing(2);
      borrowing.AddMeasureWF(0, a.get());
      borrowing.AddMeasureWF(1, b.get());
      TBufferFile buf(TBuffer::kWrite);
      buf.WriteObjectAny(&borrowing, TCTScan::Class());
      buf.SetReadMode();
      buf.SetBufferOffset(0);
      return buf.ReadObjectAny(TCTScan::Class());
   }
   case 4: return new TCTConv(64, 0.1);
   case 5: return new Elec();
   case 6: return new TCTReflect(0.3f, 10, 20);
   default: {
      WaveTreeInfo *info = new WaveTreeInfo();
      info->Source = "MeasureWF";
      info->Date.Set(6);
      return info;
   }
   }
}

// A persistent member of the object's class (or of a base class) that a damage
// can reach: a number, an array of ROOT, a pointer to an object.
struct Member {
   void *at;
   enum Kind { kInt, kFloat, kDouble, kTArrayF, kTArrayI, kPointer } kind;
   bool counts; // the count of an array member ([count] in its comment): only made smaller
   TClass *pointee;
};

std::vector<Member> MembersOf(TClass *cl, void *obj)
{
   std::vector<Member> out;
   if (!cl->GetListOfRealData())
      cl->BuildRealData(obj);
   std::vector<std::string> counters;
   for (TObject *o : *cl->GetListOfRealData()) {
      TDataMember *dm = static_cast<TRealData *>(o)->GetDataMember();
      if (dm && dm->IsPersistent() && dm->GetArrayIndex() && *dm->GetArrayIndex())
         counters.push_back(dm->GetArrayIndex());
   }
   for (TObject *o : *cl->GetListOfRealData()) {
      TRealData *rd = static_cast<TRealData *>(o);
      TDataMember *dm = rd->GetDataMember();
      if (!dm || !dm->IsPersistent() || dm->GetArrayDim() > 0 || TString(rd->GetName()).Contains("."))
         continue;
      void *at = static_cast<char *>(obj) + rd->GetThisOffset();
      const TString type = dm->GetTypeName();
      bool counts = false;
      for (const std::string &c : counters)
         counts = counts || c == dm->GetName();
      if (dm->IsaPointer()) {
         // a pointer marked never null ("->") is streamed in place, without a
         // reference: ROOT writes whatever it points at, so it is left alone
         if (TString(dm->GetTitle()).BeginsWith("->"))
            continue;
         TClass *pc = TClass::GetClass(type);
         if (pc && pc->InheritsFrom(TObject::Class()))
            out.push_back({at, Member::kPointer, false, pc});
      } else if (type == "int" || type == "Int_t") {
         out.push_back({at, Member::kInt, counts, nullptr});
      } else if (type == "float" || type == "Float_t") {
         out.push_back({at, Member::kFloat, false, nullptr});
      } else if (type == "double" || type == "Double_t") {
         out.push_back({at, Member::kDouble, false, nullptr});
      } else if (type == "TArrayF") {
         out.push_back({at, Member::kTArrayF, false, nullptr});
      } else if (type == "TArrayI") {
         out.push_back({at, Member::kTArrayI, false, nullptr});
      }
   }
   return out;
}

// The waveforms of the object, for damages to their bins.
std::vector<TH1 *> WavesOf(int k, void *obj)
{
   std::vector<TH1 *> w;
   auto addSet = [&w](MeasureWF *m) {
      for (Int_t i = 0; i < m->GetEntries(); i++)
         if (TH1F *h = m->GetHA(i))
            w.push_back(h);
   };
   if (k == 0)
      addSet(static_cast<MeasureWF *>(obj));
   if (k == 1 && static_cast<MultiWF *>(obj)->chis)
      w.push_back(static_cast<MultiWF *>(obj)->chis);
   if (k == 2) {
      PSTCT *s = static_cast<PSTCT *>(obj);
      if (s->histo1)
         for (TObject *o : *s->histo1)
            w.push_back(static_cast<TH1 *>(o));
      if (s->SubHis)
         w.push_back(s->SubHis);
   }
   if (k == 3) {
      TCTScan *t = static_cast<TCTScan *>(obj);
      for (Int_t i = 0; i < t->GetNum(); i++)
         if (MeasureWF *m = t->Get(i))
            addSet(m);
   }
   return w;
}

// A pointer member and its value before the damage, put back before the
// damaged object is deleted (two members referring to one object would delete it twice).
struct Undo {
   TObject **at;
   TObject *was;
};

void Damage(int k, void *obj, Bytes &in, std::vector<Undo> &undo, std::vector<TObject *> &dropped)
{
   TClass *cl = TClass::GetClass(kClasses[k]);
   std::vector<Member> members = MembersOf(cl, obj);
   std::vector<TH1 *> waves = WavesOf(k, obj);
   for (int n = 0; n < 8 && in.More(); n++) {
      const uint8_t op = in.U8(), which = in.U8();
      const int32_t value = in.I32();
      if (op % 2 == 1 && !waves.empty()) {
         // a waveform whose cells, axis or contents disagree
         TH1 *h = waves[which % waves.size()];
         const Int_t len = (Int_t)((uint32_t)value % 200);
         switch ((op / 2) % 4) {
         case 0: static_cast<TArrayF *>(static_cast<TH1F *>(h))->Set(len); break;
         case 1: h->GetSumw2()->Set(len); break;
         case 2: h->GetXaxis()->Set(h->GetNbinsX(), (Double_t)value, (Double_t)value); break;
         default: h->GetXaxis()->Set(len + 1, 0., 1.); break; // the axis alone: cells stay
         }
         continue;
      }
      if (members.empty())
         continue;
      Member &m = members[which % members.size()];
      switch (m.kind) {
      case Member::kInt: {
         Int_t &v = *static_cast<Int_t *>(m.at);
         // a count of arrays written by it can only shrink (ROOT writes that many), to 0 at the least
         v = m.counts ? std::max(0, std::min(v, value)) : value;
         break;
      }
      case Member::kFloat: {
         Float_t f;
         std::memcpy(&f, &value, 4);
         *static_cast<Float_t *>(m.at) = f;
         break;
      }
      case Member::kDouble: *static_cast<Double_t *>(m.at) = (Double_t)value * 1e-3; break;
      case Member::kTArrayF: static_cast<TArrayF *>(m.at)->Set((Int_t)((uint32_t)value % 100)); break;
      case Member::kTArrayI: static_cast<TArrayI *>(m.at)->Set((Int_t)((uint32_t)value % 100)); break;
      case Member::kPointer: {
         TObject **p = static_cast<TObject **>(m.at);
         TObject *to = nullptr;
         if (value % 3 != 0) {
            // another object of the object: a waveform, or another pointer member's object
            std::vector<TObject *> others;
            for (TH1 *h : waves)
               others.push_back(h);
            for (Member &o : members)
               if (o.kind == Member::kPointer && *static_cast<TObject **>(o.at))
                  others.push_back(*static_cast<TObject **>(o.at));
            if (!others.empty())
               to = others[(uint32_t)value % others.size()];
            // ROOT checks the class of what it reads against the member's
            if (to && !to->InheritsFrom(m.pointee))
               to = nullptr;
         }
         undo.push_back({p, *p});
         if (*p && to != *p)
            dropped.push_back(*p);
         *p = to;
         break;
      }
      }
   }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   if (size < 1)
      return 0;
   Bytes in{data + 1, data + size};
   const int k = data[0] % kNumClasses;
   TClass *cl = TClass::GetClass(kClasses[k]);
   void *obj = NewObject(k);
   std::vector<Undo> undo;
   std::vector<TObject *> dropped;
   Damage(k, obj, in, undo, dropped);
   TBufferFile out(TBuffer::kWrite);
   out.WriteObjectAny(obj, cl);
   // the object as it was made, deleted as it was made
   for (auto u = undo.rbegin(); u != undo.rend(); ++u)
      *u->at = u->was;
   cl->Destructor(obj);

   TBufferFile back(TBuffer::kRead, out.Length(), out.Buffer(), kFALSE);
#ifdef DK_LSAN
   // what the repair after reading lets go of (a member that refers to an
   // object the copy does not own) is not deleted, by design
   __lsan_disable();
#endif
   void *copy = back.ReadObjectAny(cl);
#ifdef DK_LSAN
   __lsan_enable();
#endif
   if (copy) {
      Exercise(k, copy);
      cl->Destructor(copy);
   }
   return 0;
}

int DKFuzzSeeds(const std::string &dir)
{
   bool ok = true;
   for (int k = 0; k < kNumClasses; k++) {
      // the object as it is, and one damage of each kind to its first members
      ok = dkfuzz::Write(dir + "/" + kClasses[k] + ".none", std::string(1, (char)k)) && ok;
      for (int op = 0; op < 4; op++) {
         std::string s(1, (char)k);
         for (int which = 0; which < 6; which++)
            s += std::string{(char)(op * 2 + (which % 2)), (char)which, 0, 0, 0, (char)(7 * which)};
         ok = dkfuzz::Write(dir + "/" + kClasses[k] + "." + std::to_string(op), s) && ok;
      }
   }
   return ok ? 0 : 1;
}

// Harness: objects of every class with ROOT I/O read back from damaged bytes.
// The input is one byte choosing the class, then the bytes that ROOT's class
// I/O wrote for one object of it (TBufferFile::WriteObjectAny, as a key of a
// file holds them once uncompressed). What ROOT gives back is checked by the
// class's repair after reading; the harness then calls a few of its methods,
// makes its tree where it has one, and deletes it.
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

#include "TBufferFile.h"
#include "TClass.h"
#include "TGraph.h"
#include "TH1.h"
#include "TTree.h"

#include <cmath>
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

void Calls(MeasureWF *m)
{
   const Int_t n = m->GetEntries();
   for (Int_t i = 0; i < n && i < 3; i++) {
      m->Integral(i, 0, 20);
      if (TH1F *h = m->GetHA(i))
         h->Integral();
   }
   m->Info();
   delete m->MakeTree("wf");
}

void Calls(MultiWF *m)
{
   m->Info();
   m->CMHisto();
   delete m->Average(1, 2);
   m->Sett0(-5e-9);
   m->FitShape(2, 10);
}

void Calls(PSTCT *s)
{
   s->PrintInfo();
   s->GetHA(0, 0);
   delete s->ModGetHA(0, 0);
   delete s->Projection(0, 0, 0, 0, 0, 0, 0, 2);
   delete s->MakeTree("scan");
}

void Calls(TCTScan *s)
{
   s->Info();
   for (Int_t i = 0; i < s->GetNum() && i < 3; i++)
      if (MeasureWF *m = s->Get(i))
         Calls(m);
   delete s->MakeTree("series");
}

void Calls(TCTConv *c)
{
   static TH1F *pulse = Wave("fuzzpulse", 100, 0.01);
   delete c->Draw(0);
   c->GetIndCur(pulse, -1, -1);
   delete c->Draw(1);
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   if (size < 2)
      return 0;
   const int k = data[0] % kNumClasses;
   TClass *cl = TClass::GetClass(kClasses[k]);
   std::vector<char> bytes(data + 1, data + size);
   TBufferFile b(TBuffer::kRead, (Int_t)bytes.size(), bytes.data(), kFALSE);
#ifdef DK_LSAN
   // ROOT leaves the pieces of an object it could not finish behind; they are
   // not the library's to free
   __lsan_disable();
#endif
   void *obj = b.ReadObjectAny(cl);
#ifdef DK_LSAN
   __lsan_enable();
#endif
   if (!obj)
      return 0;
   Exercise(k, obj);
   cl->Destructor(obj);
   return 0;
}

namespace {

bool Seed(const std::string &dir, int k, const void *obj, const std::string &tag = "")
{
   TBufferFile b(TBuffer::kWrite);
   b.WriteObjectAny(obj, TClass::GetClass(kClasses[k]));
   std::string bytes(1, (char)k);
   bytes.append(b.Buffer(), b.Length());
   return dkfuzz::Write(dir + "/" + kClasses[k] + tag + ".obj", bytes);
}

} // namespace

int DKFuzzSeeds(const std::string &dir)
{
   bool ok = true;
   MeasureWF m(4);
   for (int i = 0; i < 4; i++) {
      std::unique_ptr<TH1F> h(Wave("w", 60, 0.01 * (i + 1)));
      m.AddHisto(i, -100.f * (i + 1), h.get());
   }
   ok = Seed(dir, 0, &m) && ok;

   driftsim::MultiModel mm;
   mm.points = 50;
   mm.events_per_voltage = 4;
   const std::string rec = dkfuzz::WorkDir() + "/seed.rec";
   driftsim::WriteMulti(rec, mm, false);
   {
      MultiWF w(rec.c_str(), -1111, 2);
      w.GetNextEvent();
      ok = Seed(dir, 1, &w) && ok;
   }

   scansim::Model sm;
   sm.nx = 4;
   sm.np = 40;
   const std::string scan = dkfuzz::WorkDir() + "/seed.scan";
   scansim::WriteBinary(scan, sm, true);
   {
      PSTCT s(scan.c_str(), 0, 1);
      ok = Seed(dir, 2, &s) && ok;
      std::unique_ptr<TH1F> ref(Wave("ref", 40, 0.001));
      s.SetSubRefWF(ref.get());
      s.GetHA(0, 1); // a reference subtracted in place
      ok = Seed(dir, 2, &s, ".ref") && ok;
   }

   TCTScan series(2);
   series.AddMeasureWF(0, &m);
   series.AddMeasureWF(1, &m);
   ok = Seed(dir, 3, &series) && ok;

   TCTConv c(64, 0.1);
   ok = Seed(dir, 4, &c) && ok;
   Elec e;
   ok = Seed(dir, 5, &e) && ok;
   TCTReflect r(0.3, 10, 20);
   ok = Seed(dir, 6, &r) && ok;
   WaveTreeInfo info;
   info.Source = "MeasureWF";
   info.Date.Set(6);
   ok = Seed(dir, 7, &info) && ok;
   return ok ? 0 : 1;
}

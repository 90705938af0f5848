// Objects read back from damaged bytes of ROOT's class I/O: the repair after
// reading makes each one consistent with one message, so that its methods and
// its destructor are safe.
#include "MeasureWF.h"
#include "MultiSim.h"
#include "MultiWF.h"
#include "PSTCT.h"
#include "PSTCTTestUtil.h"
#include "TCTScan.h"
#include "TestUtil.h"

#include "TBufferFile.h"
#include "TClass.h"
#include "TH1.h"
#include "TPaveText.h"
#include "TTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using dktest::CaptureStdout;
using dktest::TempDir;

namespace {

// The bytes ROOT's class I/O writes for obj.
template <class T>
std::vector<char> Bytes(const T *obj)
{
   TBufferFile b(TBuffer::kWrite);
   b.WriteObjectAny(obj, T::Class());
   return std::vector<char>(b.Buffer(), b.Buffer() + b.Length());
}

// The object read back from bytes, and what its reading printed.
template <class T>
T *ReadBack(std::vector<char> bytes, std::string &out)
{
   T *obj = nullptr;
   out = CaptureStdout([&] {
      TBufferFile b(TBuffer::kRead, (Int_t)bytes.size(), bytes.data(), kFALSE);
      obj = static_cast<T *>(b.ReadObjectAny(T::Class()));
   });
   return obj;
}

// Replaces the first big-endian Int_t `from` in bytes by `to`; false when absent.
bool Patch(std::vector<char> &bytes, Int_t from, Int_t to)
{
   unsigned char f[4], t[4];
   for (int i = 0; i < 4; i++) {
      f[i] = (unsigned char)((UInt_t)from >> (24 - 8 * i));
      t[i] = (unsigned char)((UInt_t)to >> (24 - 8 * i));
   }
   for (size_t i = 0; i + 4 <= bytes.size(); i++)
      if (memcmp(bytes.data() + i, f, 4) == 0) {
         memcpy(bytes.data() + i, t, 4);
         return true;
      }
   return false;
}

// A waveform whose contents array is shorter than its cells, as a damaged file gives it.
TH1F *ShortContents(const char *name)
{
   TH1F *h = dktest::MakeHist(name, 100, 0, 50, [](double t) { return t; });
   h->TArrayF::Set(3);
   return h;
}

} // namespace

TEST(ReadBack, WaveformContentsShorterThanTheAxis)
{
   // Integral once summed 100 bins of a 3-value array (a heap overflow)
   MeasureWF m(2);
   std::unique_ptr<TH1F> good(dktest::MakeHist("g", 100, 0, 50, [](double) { return 1; }));
   m.AddHisto(0, 100, good.get());
   m.AddHisto(1, 200, good.get());
   m.GetHA(1)->TArrayF::Set(3);
   std::string out;
   std::unique_ptr<MeasureWF> r(ReadBack<MeasureWF>(Bytes(&m), out));
   ASSERT_NE(r, nullptr);
   EXPECT_EQ(out, "MeasureWF: the set read from the file is inconsistent (waveform 1 with 3 contents for 100 bins for 2 "
                  "voltages); repaired\n");
   EXPECT_NE(r->GetHA(0), nullptr);
   EXPECT_GT(r->Integral(0), 0);
   CaptureStdout([&] { r->Integral(1); }); // an empty slot: a message, no read past an array
}

TEST(ReadBack, MultiWFOwnsOnlyASoundEventHistogram)
{
   // ~MultiWF once deleted whatever its persistent pointers pointed at
   TempDir dir;
   driftsim::MultiModel mod;
   mod.points = 100;
   mod.events_per_voltage = 3;
   ASSERT_TRUE(driftsim::WriteMulti(dir.File("rec"), mod, false).ok);
   std::unique_ptr<MultiWF> m;
   CaptureStdout([&] { m.reset(new MultiWF(dir.File("rec").c_str(), -1111, 2)); });
   ASSERT_NE(m->chis, nullptr);
   TH1F *own = m->chis;
   m->chis = ShortContents("Event View");
   std::string out;
   std::unique_ptr<MultiWF> r(ReadBack<MultiWF>(Bytes(m.get()), out));
   delete m->chis;
   m->chis = own;
   ASSERT_NE(r, nullptr);
   EXPECT_EQ(out, "MultiWF: the object read from the file is inconsistent (an event histogram with 3 contents for 100 "
                  "bins); repaired\n");
   EXPECT_EQ(r->chis, nullptr);
   EXPECT_EQ(CaptureStdout([&] { delete r->CMHisto(); }), "CMHisto: no record file is open\n");
   // a sound one is kept, in no directory
   out.clear();
   r.reset(ReadBack<MultiWF>(Bytes(m.get()), out));
   EXPECT_EQ(out, "");
   ASSERT_NE(r->chis, nullptr);
   EXPECT_EQ(r->chis->GetNbinsX(), 100);
   EXPECT_EQ(r->chis->GetDirectory(), nullptr);
}

TEST(ReadBack, ScanWhoseCountsDisagreeIsLeftEmpty)
{
   // a scan read back was used with whatever counts it carried
   TempDir dir;
   scansim::Model mod;
   mod.nx = 6;
   auto s = dktest::Simulate(dir, mod);
   ASSERT_EQ(s->NumWF, 6);
   std::string out;
   std::unique_ptr<PSTCT> r(ReadBack<PSTCT>(Bytes(s.get()), out));
   EXPECT_EQ(out, "");
   ASSERT_EQ(r->NumWF, 6);
   EXPECT_NE(r->GetHA(0, 5), nullptr);
   s->Nx = 7000; // positions the tables do not have
   r.reset(ReadBack<PSTCT>(Bytes(s.get()), out));
   s->Nx = 6;
   EXPECT_EQ(out, "PSTCT: the scan read from the file is inconsistent (6 waveforms for 7000x1x1 positions and 1x1 "
                  "voltages); it is left empty\n");
   EXPECT_EQ(r->NumWF, 0);
   ASSERT_NE(r->histo1, nullptr); // an empty table
   EXPECT_EQ(r->histo1->GetEntriesFast(), 0);
   CaptureStdout([&] {
      EXPECT_EQ(r->GetHA(0, 0), nullptr);
      delete r->MakeTree("scan");
   });
   // a waveform of the table that disagrees with its axis
   static_cast<TH1F *>(s->histo1->At(2))->TArrayF::Set(3);
   r.reset(ReadBack<PSTCT>(Bytes(s.get()), out));
   EXPECT_EQ(out, "PSTCT: the scan read from the file is inconsistent (waveform 2 with 3 contents for 300 bins); it "
                  "is left empty\n");
   EXPECT_EQ(r->NumWF, 0);
   static_cast<TH1F *>(s->histo1->At(2))->TArrayF::Set(302);
}

TEST(ReadBack, SeriesWhoseCountDisagreesWithItsSets)
{
   // a damaged count of sets once led to a huge allocation
   TCTScan s(777);
   std::vector<char> bytes = Bytes(&s);
   std::string out;
   std::unique_ptr<TCTScan> r(ReadBack<TCTScan>(bytes, out));
   EXPECT_EQ(out, "");
   EXPECT_EQ(r->GetNum(), 777);
   ASSERT_TRUE(Patch(bytes, 777, 2000000000));
   r.reset(ReadBack<TCTScan>(bytes, out));
   ASSERT_NE(r, nullptr);
   EXPECT_EQ(out, "TCTScan: the series read from the file is inconsistent (2000000000 sets); repaired\n");
   EXPECT_EQ(r->GetNum(), 0);
   CaptureStdout([&] { delete r->MakeTree("series"); });
}

TEST(ReadBack, ObjectsHeldTwiceAreHeldOnce)
{
   // a damaged file can make two members refer to one object: deleting the
   // object read back once freed it twice
   TempDir dir;
   scansim::Model mod;
   mod.nx = 3;
   auto s = dktest::Simulate(dir, mod);
   // channel 2 with the table of channel 1: the tables are streamed in place, so
   // the bytes hold two copies and the scan read back owns each once (a file of
   // version 2, which stored them by pointer, is read in tests/scans)
   TClonesArray *own2 = s->histo2;
   s->histo2 = s->histo1;
   std::vector<char> bytes = Bytes(s.get());
   s->histo2 = own2;
   std::string out;
   std::unique_ptr<PSTCT> r(ReadBack<PSTCT>(bytes, out));
   EXPECT_EQ(out, "");
   ASSERT_NE(r->histo2, nullptr);
   EXPECT_NE(r->histo2, r->histo1);
   EXPECT_EQ(r->histo2->GetEntriesFast(), r->histo1->GetEntriesFast());
   r.reset();

   // a waveform whose list of fit functions holds another waveform of its set
   MeasureWF m(2);
   std::unique_ptr<TH1F> w(dktest::MakeHist("w", 50, 0, 25, [](double t) { return t; }));
   m.AddHisto(0, 100, w.get());
   m.AddHisto(1, 200, w.get());
   m.GetHA(0)->GetListOfFunctions()->Add(m.GetHA(1));
   bytes = Bytes(&m);
   m.GetHA(0)->GetListOfFunctions()->Remove(m.GetHA(1));
   std::unique_ptr<MeasureWF> rm(ReadBack<MeasureWF>(bytes, out));
   EXPECT_EQ(out, "MeasureWF: the set read from the file is inconsistent (waveform 0 with functions or labels of other "
                  "objects for 2 voltages); repaired\n");
   ASSERT_NE(rm->GetHA(0), nullptr);
   EXPECT_EQ(rm->GetHA(0)->GetListOfFunctions()->GetSize(), 0);
   EXPECT_NE(rm->GetHA(1), nullptr);
}

TEST(ReadBack, EmptyArraysOfTheHeader)
{
   // a scan or a record without date numbers: clearing or printing them once
   // read an array that has no storage
   TempDir dir;
   scansim::Model mod;
   mod.nx = 2;
   auto s = dktest::Simulate(dir, mod);
   s->Date.Set(0);
   std::string out;
   std::unique_ptr<PSTCT> r(ReadBack<PSTCT>(Bytes(s.get()), out));
   EXPECT_EQ(r->Date.GetSize(), 6);
   s.reset(); // ~PSTCT clears the empty date

   driftsim::MultiModel mm;
   mm.points = 20;
   mm.events_per_voltage = 2;
   ASSERT_TRUE(driftsim::WriteMulti(dir.File("rec"), mm, false).ok);
   std::unique_ptr<MultiWF> w;
   CaptureStdout([&] { w.reset(new MultiWF(dir.File("rec").c_str(), -1111, 2)); });
   TArrayF *date = nullptr;
   // the header arrays are private: the five date numbers are the member "Date"
   const Longptr_t at = MultiWF::Class()->GetDataMemberOffset("Date");
   ASSERT_GT(at, 0);
   date = reinterpret_cast<TArrayF *>(reinterpret_cast<char *>(w.get()) + at);
   date->Set(0);
   std::unique_ptr<MultiWF> rw(ReadBack<MultiWF>(Bytes(w.get()), out));
   EXPECT_EQ(out, "MultiWF: the object read from the file is inconsistent (0 date numbers); repaired\n");
   out = CaptureStdout([&] { rw->Info(); });
   EXPECT_TRUE(out.find("DATE=    0    0    0    0    0\n") == 0) << out;
}

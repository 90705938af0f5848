// PSTCT as a tree: one entry per stored waveform and channel with its grid
// position, voltage pair, beam-monitor value, samples and pulse features.
#include "PSTCT.h"
#include "PulseFeatures.h"
#include "WaveTree.h"
#include "Say.h"

#include "TDirectory.h"
#include "TFile.h"
#include "TH1.h"
#include "TTree.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {
// A null pointer becomes an empty string, because building a std::string from null is undefined
// behaviour.
std::string Text(const Char_t *s)
{
   return s ? std::string(s) : std::string();
}
} // namespace

// Works in two passes over the same four tables. The first finds the sample count and shared time
// base, which the WaveTree constructor needs before an entry can be written; the second fills one
// entry per stored waveform, channel by channel. A directory that fails the writable check gives
// nullptr, while a scan without waveforms is reported and still goes on to build a tree.
TTree *PSTCT::MakeTree(const char *name, const PulseMeter *meter, TDirectory *dir)
{
   dksay::Call call("PSTCT::MakeTree");
   if (!name || !*name)
      name = "scan";
   if (!dkwavetree::WritableOrSay("PSTCT::MakeTree", dir))
      return nullptr;
   // the common sample count and time base of the stored waveforms
   dkwavetree::SharedTimeBase tb;
   for (Int_t ch = 0; ch < 4; ch++) {
      TClonesArray *t = Table(ch);
      // The index has to stay below both NumWF and the table's own length, and empty slots are
      // passed over. The filling loop below applies the same tests, so both passes see the same
      // waveforms.
      for (Int_t ii = 0; t && ii < NumWF && ii < t->GetEntriesFast(); ii++)
         if (TH1F *h = (TH1F *)t->At(ii))
            tb.Add(h);
   }
   const Int_t most = tb.most, filled = tb.filled;
   const Bool_t sameCount = tb.sameCount, common = tb.common;
   const Double_t first = tb.t0, width = tb.dt;
   if (filled == 0)
      dksay::Problem("PSTCT::MakeTree: the scan holds no waveforms, the tree has no entry\n");

   const PulseMeter defaults;
   // With no waveform the sample count falls back to NP, and without a meter from the caller a
   // default one is used.
   dkwavetree::WaveTree wt(dir, name, "waveforms of a position-sensitive scan", 1, most > 0 ? most : NP,
                           sameCount && most > 0, meter ? *meter : defaults);
   wt.ExpectEntries(filled);
   // These are references: the loop below assigns new values through them before Fill() writes the
   // entry.
   Int_t &index = wt.IntColumn("index");
   Int_t &channel = wt.IntColumn("channel");
   Float_t &x = wt.FloatColumn("x");
   Float_t &y = wt.FloatColumn("y");
   Float_t &z = wt.FloatColumn("z");
   Float_t &u1 = wt.FloatColumn("u1");
   Float_t &u2 = wt.FloatColumn("u2");
   Float_t &i1 = wt.FloatColumn("i1");
   Float_t &i2 = wt.FloatColumn("i2");
   Float_t &bm = wt.FloatColumn("bm");

   WaveTreeInfo &info = wt.Info();
   info.Source = "PSTCT";
   info.T0 = first;
   info.Dt = width;
   info.CommonTimeBase = common;
   info.Date.Set(6);
   // Date may hold fewer than six numbers; the missing ones are written as 0.
   for (Int_t k = 0; k < 6; k++)
      info.Date[k] = k < Date.GetSize() ? (Float_t)Date[k] : 0;
   // the grid and the file's texts, as "key = value" lines
   auto num = [](double v) { return std::to_string(v); };
   std::string h = "type = " + std::to_string(type) + "\nNx Ny Nz = " + std::to_string(Nx) + " " + std::to_string(Ny) +
                   " " + std::to_string(Nz) + "\nx0 y0 z0 = " + num(x0) + " " + num(y0) + " " + num(z0) +
                   "\ndx dy dz = " + num(dx) + " " + num(dy) + " " + num(dz) + "\nNU1 NU2 = " + std::to_string(NU1) +
                   " " + std::to_string(NU2) + "\nchannels on = " + std::to_string(WFOnOff[0]) + " " +
                   std::to_string(WFOnOff[1]) + " " + std::to_string(WFOnOff[2]) + " " + std::to_string(WFOnOff[3]) +
                   "\ntemperature [C] = " + num(T) + "\nsource = " + num(Source) +
                   "\nabstime = " + std::to_string(abstime) + "\nuser = " + Text(User) + "\nsample = " + Text(Sample) +
                   "\ncomment = " + Text(Comment);
   info.Header = h.c_str();

   // A null row of xyz reads as 0, so a missing quantity does not stop the export.
   auto at = [&](Int_t row, Int_t ii) { return xyz[row] ? xyz[row][ii] : 0.f; };
   for (Int_t ch = 0; ch < 4; ch++) {
      TClonesArray *t = Table(ch);
      for (Int_t ii = 0; t && ii < NumWF && ii < t->GetEntriesFast(); ii++) {
         TH1F *w = (TH1F *)t->At(ii);
         if (!w)
            continue;
         // The slot in the table, not the entry number, so gaps stay visible: with slot 2 empty a
         // channel gives 0, 1, 3.
         index = ii;
         channel = ch;
         x = at(0, ii);
         y = at(1, ii);
         z = at(2, ii);
         u1 = at(3, ii);
         u2 = at(4, ii);
         i1 = at(5, ii);
         i2 = at(6, ii);
         bm = at(7, ii);
         wt.SetWave(0, w);
         wt.Fill();
      }
   }
   return wt.Finish();
}

Long64_t PSTCT::WriteTree(const char *fileName, const char *name, Option_t *mode, const PulseMeter *meter,
                              Int_t compression)
{
   dksay::Call call("PSTCT::WriteTree");
   // MakeTree runs inside the callback because the directory it writes to comes from
   // WriteTreeFile.
   return dkwavetree::WriteTreeFile(
      "PSTCT::WriteTree", fileName, mode, [&](TDirectory *dir) { return MakeTree(name, meter, dir); }, compression);
}

Long64_t PSTCT::WriteNTuple(const char *fileName, const char *name, Option_t *mode, const PulseMeter *meter,
                                Int_t compression)
{
   dksay::Call call("PSTCT::WriteNTuple");
   // Uses the same MakeTree callback as WriteTree, so a change to the columns there reaches both
   // writers.
   return dkwavetree::WriteNTupleFile(
      "PSTCT::WriteNTuple", fileName, mode, [&](TDirectory *dir) { return MakeTree(name, meter, dir); }, compression);
}

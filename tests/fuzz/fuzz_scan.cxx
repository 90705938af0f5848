// Harness: the scan files (PSTCT(FileName, time0, Bin)) in the text form and
// the binary form with big- and little-endian words. The first byte of the
// input picks the form (its value mod 3 is Bin: 0 text, 1 big-, 2 little-
// endian), the rest is the file. Then the summary, a map of the charge over
// the grid and the charge of every stored waveform on what was read.
#include "FuzzUtil.h"
#include "PSTCT.h"
#include "ScanSim.h"

#include "TH1.h"
#include "TH2.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   if (size < 1)
      return 0;
   const Int_t bin = data[0] % 3;
   const Float_t time0 = (data[0] & 4) ? -5 : 0;
   const std::string &file = dkfuzz::InputFile(data + 1, size - 1, bin ? ".rtct" : ".txt");
   PSTCT p(file.c_str(), time0, bin);
   p.PrintInfo();
   Float_t sum = 0;
   for (Int_t ch = 0; ch < 4; ch++) {
      for (Int_t ii = 0; ii < 64; ii++) {
         TH1F *h = p.GetHA(ch, ii);
         if (!h)
            break;
         sum += h->Integral();
      }
   }
   p.CorrectBaseLine(1);
   std::unique_ptr<TH2F> map(p.Draw());
   if (map)
      sum += map->Integral();
   return sum == sum ? 0 : 0;
}

namespace {

bool Seed(const std::string &path, int bin, const scansim::Model &m)
{
   const std::string tmp = path + ".scan";
   const bool written = bin == 0 ? scansim::WriteText(tmp, m) : scansim::WriteBinary(tmp, m, bin == 1);
   if (!written)
      return false;
   return dkfuzz::WriteLed(path, char(bin), tmp);
}

} // namespace

int DKFuzzSeeds(const std::string &dir)
{
   bool ok = true;
   for (int bin = 0; bin < 3; bin++) {
      // a small edge scan along x, one voltage pair, channel 1
      scansim::Model m;
      m.nx = 6;
      m.np = 30;
      m.noise = 1e-4;
      m.baseline = 1e-3;
      ok = ok && Seed(dir + "/edge" + std::to_string(bin) + ".seed", bin, m);
      // a 3x2 grid, two voltages, channels 1 and 2 (negative pulses on 2), BM spread
      scansim::Model g;
      g.type = bin == 0 ? 22 : 51;
      g.nx = 3;
      g.ny = 2;
      g.np = 17;
      g.flags[1] = 1;
      g.u1 = {-100, -200};
      g.bm_spread = 0.1;
      g.times_in_ns = bin == 2;
      ok = ok && Seed(dir + "/grid" + std::to_string(bin) + ".seed", bin, g);
   }
   return ok ? 0 : 1;
}

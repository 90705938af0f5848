// Uses an installed DriftKit: reads a small TCT file with one bin per sample,
// takes the charge of its pulse and writes the set to a ROOT file and back
// (which needs the dictionary installed beside the library).
#include "MeasureWF.h"

#include "TFile.h"
#include "TH1.h"

#include <cmath>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
   const char *dir = argc > 1 ? argv[1] : ".";
   const std::string tct = std::string(dir) + "/user.tct", root = std::string(dir) + "/user.root";
   // two voltages, four samples of 1 ns from t = 0: a box pulse of 0.5 V over 2 ns at 100 V
   FILE *f = fopen(tct.c_str(), "w");
   if (!f)
      return 1;
   fputs("1 2 2020 3 4 5\n1000 0\n0 1 4 2\n20 20\n50 100\n1e-6 2e-6\n"
         "0\t0\n0.25\t0.5\n0.25\t0.5\n0\t0\n",
         f);
   fclose(f);

   MeasureWF m(tct.c_str(), 0);
   const Float_t q = m.Integral(1); // V ns over 50 Ohm
   {
      TFile out(root.c_str(), "RECREATE");
      m.Write("set");
   }
   TFile in(root.c_str());
   std::unique_ptr<MeasureWF> back(in.Get<MeasureWF>("set"));
   const bool ok = m.GetEntries() == 2 && std::fabs(q - 1.0) < 1e-6 && back && back->GetEntries() == 2 &&
                   back->GetVoltage(1) == 100 && back->GetHA(1)->GetBinContent(2) == 0.5f;
   printf("charge at 100 V: %g V ns; read back: %s\n", q, back ? "yes" : "no");
   printf(ok ? "DOWNSTREAM OK\n" : "DOWNSTREAM FAILED\n");
   return ok ? 0 : 1;
}

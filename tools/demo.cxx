// The demo analysis: simulates bias scans of a 300 um pad diode, reads them
// back with MeasureWF and analyses them against the simulated truth, leaving
// PNG pictures in the working directory:
//   scan.png        the current pulses of the infrared scan with their legend
//   iv.png          the I-V curve
//   cce.png         charge against sqrt(U) with the two lines that give Vfd
//   slope_tau.png   slope of corrected charge against bias vs. trial tau_eff
#include "DriftSim.h"
#include "MeasureWF.h"

#include "TCanvas.h"
#include "TGraph.h"
#include "TH1.h"
#include "TList.h"
#include "TPaveText.h"
#include "TROOT.h"
#include "TStyle.h"
#include "TText.h"

#include <cstdio>
#include <memory>

int main()
{
   gROOT->SetBatch(kTRUE);
   gStyle->SetOptStat(0); // no statistics box over the legend

   driftsim::Diode diode; // 300 um, Vfd = 100 V, infrared light through the bulk
   driftsim::Scan scan;
   scan.voltages.clear();
   for (int u = 10; u <= 200; u += 10)
      scan.voltages.push_back(u);
   if (!driftsim::WriteTCT("scan.tct", diode, scan))
      return 1;
   printf("Simulated: thickness %g um, Vfd %g V, %zu voltages from %g to %g V\n", diode.thickness_um, diode.vfd,
          scan.voltages.size(), scan.voltages.front(), scan.voltages.back());

   // one bin per sample, bin centres on the sample times
   MeasureWF set("scan.tct", 0);
   set.Info();
   if (set.GetEntries() < 2)
      return 1;

   // every second voltage with its legend; the highest first, so that the frame holds the largest pulse
   {
      TCanvas cs("scan", "scan", 900, 600);
      cs.SetLeftMargin(0.13);
      const Int_t last = (set.GetEntries() - 1) / 2 * 2;
      set.Draw(last, "HIST", -2, 20);
      for (Int_t i = 0; i < last; i += 2)
         set.Draw(i, "HIST SAME");
      TList *drawn = cs.GetListOfPrimitives();
      TH1 *frame = (TH1 *)drawn->At(0);
      frame->SetTitle("Induced current, infrared light through the bulk");
      frame->GetYaxis()->SetTitleOffset(1.3);
      set.Legend(frame, 0, last, 2);
      // each pulse in the colour of its legend line
      TList *lines = set.pt->GetListOfLines();
      for (Int_t k = 0; k < lines->GetSize(); k++) {
         TH1 *h = (TH1 *)drawn->At(k == lines->GetSize() - 1 ? 0 : k + 1);
         h->SetLineColor(((TText *)lines->At(k))->GetTextColor());
         h->SetLineWidth(2);
      }
      cs.SaveAs("scan.png");
   }
   {
      TCanvas civ("iv", "iv", 900, 600);
      civ.SetLeftMargin(0.12);
      std::unique_ptr<TGraph> iv(set.DrawIV());
      civ.SaveAs("iv.png");
   }

   // Charge collection: below Vfd the charge grows like sqrt(U), above it is
   // flat; two lines fitted in sqrt(V) cross at sqrt(Vfd).
   {
      TCanvas cc("cce", "cce", 900, 600);
      cc.SetLeftMargin(0.12);
      const Float_t vfd = set.GetFDV(-1111, -1111, 4, 8, 11, 14.2, 1, 1);
      printf("Full depletion voltage: %.1f V (simulated %g V)\n", vfd, diode.vfd);
      cc.SaveAs("cce.png");
   }

   // Trapping: red laser on a diode with tau_eff = 5 ns; the slope of the
   // corrected charge against bias crosses zero at tau_eff.
   driftsim::Diode red = diode;
   red.infrared = false;
   red.tau_eff_ns = 5;
   driftsim::Scan hv;
   hv.voltages = {150, 175, 200, 225, 250, 275, 300};
   if (!driftsim::WriteTCT("red.tct", red, hv))
      return 1;
   MeasureWF trapped("red.tct", 0);
   std::unique_ptr<TGraph> slope(trapped.VoltTau(2, 10, 0, trapped.GetEntries() - 1, 0, 50, 2, 0, 4));
   printf("Effective trapping time: simulated %g ns\n", red.tau_eff_ns);
   if (TCanvas *c1 = (TCanvas *)gROOT->GetListOfCanvases()->FindObject("Canvas1"))
      c1->SaveAs("slope_tau.png");
   return 0;
}

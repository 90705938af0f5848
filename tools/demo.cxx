// The demo analysis: simulates a bias scan of a pad diode, reads it back with
// MeasureWF and analyses it, leaving PNG pictures in the working directory.
#include "DriftSim.h"
#include "MeasureWF.h"

#include "TCanvas.h"
#include "TH1.h"
#include "TROOT.h"

#include <cstdio>

int main()
{
   gROOT->SetBatch(kTRUE);
   driftsim::Diode diode; // 300 um, Vfd = 100 V, infrared
   driftsim::Scan scan;
   if (!driftsim::WriteTCT("scan.tct", diode, scan))
      return 1;
   printf("Simulated: thickness %g um, Vfd %g V, %zu voltages\n", diode.thickness_um, diode.vfd, scan.voltages.size());

   MeasureWF set("scan.tct", scan.points, -1111);
   set.Info();

   TCanvas c("pulses", "pulses", 900, 600);
   for (Int_t i = 0; i < set.GetEntries(); i++) {
      TH1F *h = set.GetHA(i);
      h->SetLineColor(i + 1);
      h->DrawCopy(i == 0 ? "" : "SAME");
   }
   c.SaveAs("pulses.png");
   return 0;
}

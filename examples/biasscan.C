// Bias scan of a pad diode: the full depletion voltage from the charge
// collected at each bias, and the effective trapping time from the pulses of
// a red-laser scan above full depletion.
//   ./run root -b -q examples/biasscan.C     (writes scan.tct, wf1.txt ..., red.tct here)
// The data are simulated first: a 300 um diode with Vfd = 100 V lit by
// infrared light through the bulk, and the same diode with tau_eff = 5 ns lit
// by a red laser at the front.

// The simulator: $DK_DRIFTSIM (set by ./run), else build/bin/driftsim of this checkout.
TString Driftsim()
{
   TString sim = gSystem->Getenv("DK_DRIFTSIM");
   if (sim.IsNull())
      sim = TString(gSystem->DirName(__FILE__)) + "/../build/bin/driftsim";
   return sim;
}

int biasscan()
{
   gROOT->SetBatch(kTRUE);
   if (gSystem->Exec(Driftsim() + " --voltages 10:200:10 --numbered wf scan.tct") != 0 ||
       gSystem->Exec(Driftsim() + " --red --tau 5 --voltages 150:300:25 red.tct") != 0) {
      printf("biasscan: the simulator did not run\n");
      return 1;
   }

   // one bin per sample, bin centres on the sample times
   MeasureWF m("scan.tct", 0);
   TCanvas c("c", "bias scan", 900, 600);
   m.Draw(19, "", -2, 20); // the highest voltage first: its frame holds the largest pulse
   for (int i = 3; i < 19; i += 4)
      m.Draw(i, "SAME");
   TH1 *frame = (TH1 *)c.GetListOfPrimitives()->At(0);
   m.Legend(frame, 3, 19, 4); // "U= 40  V" ... "U= 200  V", each curve in the colour of its line
   c.SaveAs("biasscan_pulses.png");

   // charge in sqrt(U): a line through the rising part (16 ... 64 V) and one
   // through the plateau (121 ... 200 V) cross at sqrt(Vfd)
   Float_t vfd = m.GetFDV(-1111, -1111, 4, 8, 11, 14.2, 1, 1);
   c.SaveAs("biasscan_cce.png");
   printf("Full depletion voltage: %.1f V (simulated 100 V)\n", vfd);

   // trial trapping times 2 ... 10 ns: the charge corrected with the right one
   // no longer depends on the bias above full depletion
   MeasureWF red("red.tct", 0);
   TGraph *slope = red.VoltTau(2, 10, 0, red.GetEntries() - 1, 0, 50, 0, 0, 4);
   double tau = red.GetLastVoltTau(); // where the slope crosses zero
   printf("Effective trapping time: %.2f ns (simulated 5 ns)\n", tau);
   delete slope;

   bool ok = std::fabs(vfd - 100) < 10 && std::fabs(tau - 5) < 0.5;
   printf(ok ? "EXAMPLE OK\n" : "EXAMPLE FAILED\n");
   return ok ? 0 : 1;
}

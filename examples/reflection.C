// Reflection correction: a pulse that comes back from an impedance mismatch
// of the cable every 12 ns, attenuated by 0.3 each time, is cleaned by
// subtracting 0.3^k times the primary signal from the k-th repetition.
//   ./run root -b -q examples/reflection.C     (writes clean.tct, echo.tct, reflection.png here)
// The data are simulated first: the red-laser pulse of a 300 um diode at
// -200 V (negative pulses), with noise, once without and once with the
// reflections.

TString Driftsim()
{
   TString sim = gSystem->Getenv("DK_DRIFTSIM");
   if (sim.IsNull())
      sim = TString(gSystem->DirName(__FILE__)) + "/../build/bin/driftsim";
   return sim;
}

double MaxDiff(TH1 *a, TH1 *b)
{
   double d = 0;
   for (int i = 1; i <= a->GetNbinsX(); i++)
      d = std::max(d, std::fabs(a->GetBinContent(i) - b->GetBinContent(i)));
   return d;
}

int reflection()
{
   gROOT->SetBatch(kTRUE);
   TString common = " --red --voltages 200 --polarity - --noise 2e-4";
   if (gSystem->Exec(Driftsim() + common + " clean.tct") != 0 ||
       gSystem->Exec(Driftsim() + common + " --echo 0.3,12 echo.tct") != 0)
      return 1;
   MeasureWF clean("clean.tct", 0), echo("echo.tct", 0);
   TH1F *pulse = clean.GetHA(0), *echoed = echo.GetHA(0);

   // coefficient 0.3; the primary signal lies in -3 ... 9 ns, one period of 12 ns
   TCTReflect refl(0.3, -3, 9);
   TH1F *corrected = refl.CorrReflCopy(echoed); // a copy: the waveform of the set stays as it was
   double before = MaxDiff(echoed, pulse), after = MaxDiff(corrected, pulse);
   printf("largest difference to the pulse without reflections: %.2e V before, %.2e V after the correction "
          "(noise 2e-4 V rms)\n",
          before, after);

   TCanvas c("c", "reflection", 900, 600);
   echoed->SetLineColor(kBlue);
   echoed->Draw(); // a read waveform draws as a line, without statistics box
   corrected->SetLineColor(kRed);
   corrected->Draw("HIST SAME");
   c.SaveAs("reflection.png");

   bool ok = after < 0.1 * before && after < 5 * 2e-4;
   delete corrected;
   printf(ok ? "EXAMPLE OK\n" : "EXAMPLE FAILED\n");
   return ok ? 0 : 1;
}

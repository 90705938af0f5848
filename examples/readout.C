// A current pulse through the read-out chain and back: the preamplifier's
// input RC (50 Ohm x 13 pF = 0.65 ns) applied to the bare induced current
// gives the recorded pulse, the full chain (preamplifier, CR and two RC
// stages) a shaped pulse, and the inverse preamplifier turns the recorded
// pulse back into the induced current.
//   ./run root -b -q examples/readout.C     (writes current.tct, recorded.tct, readout.png here)
// The data are simulated first: the same 100 V pulse of a 300 um diode as the
// bare induced current and as recorded through the amplifier's input RC.

TString Driftsim()
{
   TString sim = gSystem->Getenv("DK_DRIFTSIM");
   if (sim.IsNull())
      sim = TString(gSystem->DirName(__FILE__)) + "/../build/bin/driftsim";
   return sim;
}

// largest |a - b| over the bins from time t [ns] to the third-last bin
double MaxDiff(TH1 *a, TH1 *b, double t, double scale = 1)
{
   double d = 0;
   for (int i = a->FindBin(t); i <= a->GetNbinsX() - 2; i++)
      d = std::max(d, std::fabs(a->GetBinContent(i) * scale - b->GetBinContent(i)));
   return d;
}

int readout()
{
   gROOT->SetBatch(kTRUE);
   if (gSystem->Exec(Driftsim() + " --voltages 100 --rc 0 current.tct") != 0 ||
       gSystem->Exec(Driftsim() + " --voltages 100 --rc 0.65 recorded.tct") != 0)
      return 1;
   MeasureWF bare("current.tct", 0), meas("recorded.tct", 0);
   TH1F *current = bare.GetHA(0);  // induced current [V over 50 Ohm], axis in ns
   TH1F *recorded = meas.GetHA(0); // the same through the input RC

   // Cp = 13 pF, Rp = 50 Ohm, integration over the whole record (100 ns)
   Elec el(13e-12, 50, 1e-7);

   // forward: the filters of Elec work on an axis in seconds; the preamplifier
   // gives the voltage across Rp, Rp times the recorded pulse
   TH1F *fwd = (TH1F *)current->Clone("fwd");
   fwd->SetDirectory(nullptr);
   fwd->GetXaxis()->SetLimits(fwd->GetXaxis()->GetXmin() * 1e-9, fwd->GetXaxis()->GetXmax() * 1e-9);
   el.preamp(fwd);
   double dFwd = MaxDiff(fwd, recorded, 1e-9, 1 / 50.); // after the first ns (the step at t = 0)
   printf("preamplifier: largest difference to the recorded pulse after 1 ns: %.2f %% of its peak\n",
          100 * dFwd / recorded->GetMaximum());

   // the full chain (axis of the result in s)
   TH1F *shaped = bare.EShaping(&el, 0);
   printf("shaped pulse: peak %.4f at %.2f ns\n", shaped->GetMaximum(),
          shaped->GetBinCenter(shaped->GetMaximumBin()) * 1e9);

   // back: Revpreamp changes the waveform it is given, so it works on a clone
   TH1F *back = (TH1F *)recorded->Clone("back");
   back->SetDirectory(nullptr);
   el.Revpreamp(back, 1e9); // axis in ns
   double dBack = MaxDiff(back, current, 0.3);
   double q = bare.Integral(0, 0, 40), qBack = back->Integral(back->FindBin(0.), back->FindBin(40.)) * back->GetBinWidth(1);
   printf("inverse preamplifier: largest difference to the induced current after 0.3 ns: %.2f %% of its peak, "
          "charge %.4f against %.4f V ns\n",
          100 * dBack / current->GetMaximum(), qBack, q);

   TCanvas c("c", "read-out chain", 900, 600);
   current->SetLineColor(kBlack);
   recorded->SetLineColor(kBlue);
   back->SetLineColor(kRed);
   back->SetLineStyle(2);
   current->Draw(); // a read waveform draws as a line, without statistics box
   current->GetXaxis()->SetRangeUser(-1, 20);
   recorded->Draw("HIST SAME"); // "SAME" replaces the waveform's own option: HIST again
   back->Draw("HIST SAME"); // "SAME" replaces the waveform's own option: HIST again
   c.SaveAs("readout.png");

   bool ok = dFwd < 0.03 * recorded->GetMaximum() && dBack < 0.01 * current->GetMaximum() &&
             std::fabs(qBack - q) < 0.02 * q && shaped->GetMaximum() > 0;
   delete fwd;
   delete shaped;
   delete back;
   printf(ok ? "EXAMPLE OK\n" : "EXAMPLE FAILED\n");
   return ok ? 0 : 1;
}

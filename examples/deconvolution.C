// Deconvolution with a transfer function: the response of the read-out is
// made from a simulated system response (a recorded pulse and the induced
// current that caused it), saved as transfer.txt, loaded again and used to
// turn another recorded pulse back into its induced current.
//   ./run root -b -q examples/deconvolution.C     (writes bare.tct, slow.tct, thin_*.tct, transfer.txt here)
// The data are simulated first: red-laser pulses of a 300 um diode at 60 V and
// 200 V, as bare induced currents and as recorded by a slow amplifier (input
// RC 1.5 ns), and the short pulse of a 50 um diode for the system response.

TString Driftsim()
{
   TString sim = gSystem->Getenv("DK_DRIFTSIM");
   if (sim.IsNull())
      sim = TString(gSystem->DirName(__FILE__)) + "/../build/bin/driftsim";
   return sim;
}

// rms difference [V] between the fine-grid values v (from the first bin centre
// of h, spaced dt ns) and the contents of h at the same times
double RmsDiff(const double *v, int n, double dt, TH1 *h)
{
   double s = 0;
   for (int i = 0; i < n; i++) {
      double d = v[i] - h->GetBinContent(h->FindBin(h->GetBinCenter(1) + i * dt));
      s += d * d;
   }
   return std::sqrt(s / n);
}

int deconvolution()
{
   gROOT->SetBatch(kTRUE);
   TString thin = " --red --thickness 50 --voltages 200 --amplitude 0.01";
   if (gSystem->Exec(Driftsim() + " --red --voltages 60,200 --rc 0 bare.tct") != 0 ||
       gSystem->Exec(Driftsim() + " --red --voltages 60,200 --rc 1.5 slow.tct") != 0 ||
       gSystem->Exec(Driftsim() + thin + " --rc 0 thin_bare.tct") != 0 ||
       gSystem->Exec(Driftsim() + thin + " --rc 1.5 thin_slow.tct") != 0)
      return 1;
   MeasureWF bare("bare.tct", 0), slow("slow.tct", 0);

   // the system response: the 0.5 ns pulse of a 50 um diode as induced and as
   // recorded, on a fine grid of 500 points of 0.1 ns (the sampling of the
   // record), saved as a text file
   MeasureWF thinBare("thin_bare.tct", 0), thinSlow("thin_slow.tct", 0);
   TCTConv tf(500, 0.1);
   tf.GetTransferFuntion(thinSlow.GetHA(0), thinBare.GetHA(0));
   tf.Save("transfer.txt");

   // deconvolve the 60 V pulse with the loaded transfer function
   TCTConv conv(500, 0.1);
   conv.Load("transfer.txt");
   TH1F *recorded = slow.GetHA(0), *current = bare.GetHA(0);
   conv.GetIndCur(recorded, -1, -1);
   std::vector<double> rec(500);
   for (int i = 0; i < 500; i++)
      rec[i] = recorded->GetBinContent(i + 1);
   double before = RmsDiff(rec.data(), 500, 0.1, current);
   double after = RmsDiff(conv.indcI, 500, 0.1, current);
   double q = 0;
   for (int i = 0; i < 500; i++)
      q += conv.indcI[i] * 0.1;
   double qTrue = bare.Integral(0, -1111, -1111);
   printf("rms difference to the induced current: %.2e V recorded, %.2e V deconvolved; charge %.4f against %.4f V ns\n",
          before, after, q, qTrue);

   TCanvas c("c", "deconvolution", 900, 600);
   current->SetLineColor(kBlack);
   current->Draw(); // a read waveform draws as a line, without statistics box
   current->GetXaxis()->SetRangeUser(-1, 15);
   recorded->SetLineColor(kBlue);
   recorded->Draw("HIST SAME"); // "SAME" replaces the waveform's own option: HIST again
   TGraph *g = conv.Draw(1); // indcI against the fine-grid time, from 0 at the first bin centre
   for (int i = 0; i < g->GetN(); i++)
      g->GetX()[i] += current->GetBinCenter(1);
   g->SetLineColor(kRed);
   g->Draw("L SAME");
   c.SaveAs("deconvolution.png");

   bool ok = after < 0.2 * before && std::fabs(q - qTrue) < 0.02 * qTrue;
   delete g;
   printf(ok ? "EXAMPLE OK\n" : "EXAMPLE FAILED\n");
   return ok ? 0 : 1;
}

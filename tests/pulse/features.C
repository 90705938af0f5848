// Pulse features and trees from the interpreter: the classes are found through
// the rootmap, methods run with their default arguments, on the simulated scans
// in the working directory.
int nfail = 0;
void check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      nfail++;
   }
}

void features()
{
   // a positive Gaussian pulse of 30 mV at 5 ns, 0.4 ns wide, from -10 ns every 0.1 ns
   TH1F h("features_pulse", "", 401, -10.05, 30.05);
   h.SetDirectory(0);
   for (int k = 1; k <= 401; k++)
      h.SetBinContent(k, 0.03 * exp(-0.5 * pow((h.GetBinCenter(k) - 5) / 0.4, 2)));
   PulseMeter meter;
   PulseFeatures f = meter.Measure(&h);
   check(f.Polarity == 1, "polarity from the pulse");
   check(fabs(f.Amplitude - 0.03) < 1e-4, "amplitude");
   check(f.NFractions == 2 && fabs(f.CFDTime[1] - (5 - 0.4 * sqrt(2 * log(2.)))) < 0.003, "CFD at 50 %");
   meter.SetFractions(0.3);
   meter.Threshold = 0.05;
   f = meter.Measure(&h);
   check(f.NFractions == 1 && f.LeadingEdge == PulseFeatures::kNoCrossing, "no crossing above the pulse");
   f.Print();

   MeasureWF ir("ir.tct", 0);
   TTree *t = ir.MakeTree();
   check(t && t->GetEntries() == 10, "one entry per voltage");
   WaveTreeInfo *info = WaveTreeInfo::Of(t);
   check(info && info->NSamples == 500 && fabs(info->Dt - 0.1) < 1e-6, "time base in the user info");
   check(t->Draw("features.Amplitude:voltage", "", "goff") == 10 && t->GetV1()[9] > t->GetV1()[0],
         "amplitude grows with the bias");
   delete t;
   check(ir.WriteTree("features_macro.root") == 10, "tree written to a file");
   TFile in("features_macro.root");
   check(in.Get("wf") && in.Get("wf_info"), "tree and info in the file");

   TClass *cl = TClass::GetClass("PulseFeatures");
   check(cl && cl->GetClassVersion() == 1, "PulseFeatures class version 1");
   if (nfail == 0)
      printf("MACRO OK\n");
}

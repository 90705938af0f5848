// Batch use from the interpreter: quiet mode for the readers and analyses, the
// trapping time of the red-laser scan (tau_eff = 5 ns) as a number, and the
// look of a drawn waveform without any style setting.
int nfail = 0;
void check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      nfail++;
   }
}

void quiet()
{
   gROOT->SetBatch(kTRUE);
   MeasureWF::SetQuiet();
   check(MeasureWF::IsQuiet(), "quiet mode on");
   MeasureWF red("red.tct", 0); // prints nothing
   TGraph *slope = red.VoltTau(2, 10, 0, red.GetEntries() - 1);
   const Float_t tau = red.GetLastVoltTau();
   check(fabs(tau - 5) < 0.5, "VoltTau gives tau_eff as a number");
   delete slope;
   TCanvas c("c", "c", 800, 600);
   delete red.TauVolt(2, 10, 0, red.GetEntries() - 1);
   check(fabs(red.GetLastTauVolt() - 5) < 0.5, "TauVolt crossing as a number");
   MeasureWF::SetQuiet(kFALSE);
   check(!MeasureWF::IsQuiet(), "quiet mode off");

   TCanvas p("p", "p", 800, 600);
   red.Draw(3, "");
   TH1 *h = (TH1 *)p.GetListOfPrimitives()->At(0);
   check(h && h->TestBit(TH1::kNoStats), "no statistics box");
   check(h && h->GetSumw2N() == 0, "drawn as a line");
   check(p.GetLeftMargin() >= 0.13f, "room for the y title");
   printf("tau_eff = %.2f ns (VoltTau), %.2f ns (TauVolt)\n", tau, red.GetLastTauVolt());
   if (nfail == 0)
      printf("MACRO OK\n");
}

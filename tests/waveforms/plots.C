// The waveform plots and the read-out chain from the interpreter, on the
// simulated infrared scan: default arguments, the legend, the I-V graph and a
// shaped pulse.
int plots_fails = 0;

void plots_check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      plots_fails++;
   }
}

void plots()
{
   MeasureWF m("ir.tct", 500, -1111);
   plots_check(m.GetEntries() == 10, "ten voltages");
   TCanvas c("c", "c", 800, 600);
   m.Draw(9, "");
   for (int i = 0; i < 9; i++)
      m.Draw(i, "SAME");
   plots_check(gPad->GetListOfPrimitives()->GetSize() == 10, "ten drawn pulses");
   TH1 *frame = (TH1 *)gPad->GetListOfPrimitives()->At(0);
   plots_check(TString(frame->GetXaxis()->GetTitle()) == "t[ns]", "time axis title");
   m.Legend(frame, 0, 9);
   plots_check(m.pt && m.pt->GetListOfLines()->GetSize() == 10, "ten legend lines");
   plots_check(TString(m.pt->GetListOfLines()->At(9)->GetTitle()) == "U= 200  V", "last legend line");
   plots_check(((TText *)m.pt->GetListOfLines()->At(1))->GetTextColor() == 2, "second line red");

   TGraph *g = m.DrawIV();
   plots_check(TString(g->GetTitle()) == "I-V @ T=+20 C", "I-V title");
   plots_check(TString(g->GetHistogram()->GetYaxis()->GetTitle()) == "I[#mu A]", "I-V axis");
   delete g;

   Elec el;
   TH1F *s = m.EShaping(&el, 200.f);
   TH1F *w = m.GetHA(9);
   plots_check(s->GetNbinsX() == w->GetNbinsX(), "shaped binning");
   plots_check(fabs(s->GetXaxis()->GetXmax() - 1e-9 * w->GetXaxis()->GetXmax()) < 1e-15, "shaped axis in s");
   plots_check(s->GetMaximum() > 0, "shaped pulse");
   delete s;

   if (!plots_fails)
      printf("MACRO OK\n");
}

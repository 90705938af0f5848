// One bin per sample from the interpreter: the TCT reader with Bins = 0 on the
// simulated infrared scan in the working directory (500 samples of 0.1 ns from
// -5 ns).
int nfail = 0;
void check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      nfail++;
   }
}

void persample()
{
   MeasureWF ir("ir.tct", 0);          // Start = 0 is not used: the axis comes from the file
   TH1F *w = ir.GetHA(4);
   check(w->GetNbinsX() == 500, "one bin per sample");
   check(fabs(w->GetBinCenter(1) + 5) < 1e-4 && fabs(w->GetBinCenter(500) - 44.9) < 1e-4,
         "bin centres on the sample times");
   MeasureWF both("ir.tct", 0, -1111);
   check(both.GetHA(4)->GetXaxis()->GetXmin() == w->GetXaxis()->GetXmin(), "Start does not move the axis");
   // charge [V ns]: the sum of the samples times the sampling period, as from
   // the numbered files of the same scan (one sample per bin of 0.1 ns)
   MeasureWF numbered(10, "ir");
   check(fabs(ir.Integral(4) - numbered.Integral(4)) < 1e-4 * fabs(ir.Integral(4)), "charge as from the numbered files");
   check(fabs(ir.Integral(4) - 0.1 * w->Integral()) < 1e-4 * fabs(ir.Integral(4)), "charge is the sum of samples times dt");
   if (nfail == 0)
      printf("MACRO OK\n");
}

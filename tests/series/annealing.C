// The annealing fit from the interpreter: AnnealingFit found through the
// rootmap, with its default arguments, on |Neff| points of the second-order
// model with 0.5 % errors, fitted once as |Neff| and once as the depletion
// voltages of a 300 um diode, and drawn with its curve.
int nfail = 0;
void check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      nfail++;
   }
}

void annealing()
{
   const int n = 12;
   double t[n] = {0, 0.25, 0.5, 1, 2, 4, 8, 16, 32, 64, 128, 256};
   const double truth[5] = {1e12, 1, 1e12, 2e12, 50};
   TRandom3 rng(4);
   TGraphErrors neff(n), vfd(n);
   for (int i = 0; i < n; i++) {
      const double m = AnnealingFit::Model(t[i], truth, AnnealingFit::kSecond);
      const double y = m * (1 + 0.005 * rng.Gaus());
      neff.SetPoint(i, t[i], y);
      neff.SetPointError(i, 0, 0.005 * m);
      vfd.SetPoint(i, t[i], AnnealingFit::VfdFromNeff(y, 300));
      vfd.SetPointError(i, 0, AnnealingFit::VfdFromNeff(0.005 * m, 300));
   }
   AnnealingFit fit; // second order, no temperature
   check(fit.Fit(&neff), "fit of |Neff|");
   for (int i = 0; i < 5; i++)
      check(fabs(fit.GetParameter(i) - truth[i]) < 3 * fit.GetError(i), AnnealingFit::GetParName(i));
   AnnealingFit fromVfd;
   check(fromVfd.FitVfd(&vfd, 300), "fit of the depletion voltages");
   check(fabs(fromVfd.GetParameter(AnnealingFit::kTauY) / fit.GetParameter(AnnealingFit::kTauY) - 1) < 1e-4,
         "the same time constant from the voltages");
   fit.Print();
   TCanvas c("c", "", 600, 400);
   neff.Draw("AP");
   TF1 *curve = fit.GetCurve();
   curve->Draw("SAME");
   check(fabs(curve->Eval(10) - fit.Eval(10)) < 1e-6 * fit.Eval(10), "curve and model agree");
   delete curve;
   fit.SetTemperature(60); // to 20 C with the Hamburg activation energies
   check(fit.GetTimeFactor(AnnealingFit::kTauY) > 500, "reverse annealing 556 times faster at 60 C");
   if (nfail == 0)
      printf("MACRO OK\n");
}

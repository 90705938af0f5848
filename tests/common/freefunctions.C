// The library's free functions by name in a fresh session, before any class
// has loaded the library (so this macro names no class).
void freefunctions()
{
   Double_t x = 1.5, par[4] = {2, 1, 0.5, 0.25}; // peak 2 at 1, width term 0.5, on 0.25
   const Double_t expect = 2 * exp(-0.25 / 0.5) + 0.25;
   const Double_t got = sg(&x, par);
   printf("sg(1.5) = %g (expected %g)\n", got, expect);
   TF1 f("peak", sg, -5, 5, 4); // as a fit function
   f.SetParameters(par);
   // Landau width, most probable value, area, Gaussian sigma
   Double_t q = 10, lg[4] = {1, 10, 1000, 2}, flat[4] = {1, 10, 1000, 0};
   const Double_t l = langaufun(&q, lg);
   printf("langaufun(10) = %g\n", l);
   if (fabs(got - expect) > 1e-12 || fabs(f.Eval(1.5) - expect) > 1e-12)
      printf("FAIL sg by name\n");
   else if (!(l > 0 && std::isfinite(l)) || langaufun(&q, flat) != 0)
      printf("FAIL langaufun by name\n");
   else
      printf("MACRO OK\n");
}

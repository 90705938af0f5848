// Copies of a waveform set and the results of a set without slots, from the
// interpreter with the default arguments, on the simulated scan ir.tct.
int nfail = 0;
void check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      nfail++;
   }
}

void faults()
{
   MeasureWF a("ir.tct", 499, -1111);
   const Float_t q = a.Integral(0);
   {
      MeasureWF b = a; // a deep copy: both sets delete their own waveforms
      check(b.GetHA(0) != a.GetHA(0), "the copy has waveforms of its own");
      check(b.Integral(0) == q, "the copy's charge");
   }
   check(a.Integral(0) == q, "the original survives its copy");
   MeasureWF c;
   c = a;
   c.ScaleHisto();
   check(c.Integral(0) == -q && a.Integral(0) == q, "assignment copies the waveforms");

   MeasureWF none(0);
   check(none.CCE()->GetN() == 0, "CCE of a set without slots is an empty graph");
   check(none.CCEFit()->GetN() == 0, "CCEFit of a set without slots is an empty graph");
   Elec el;
   check(none.CCEE(&el)->GetN() == 0, "CCEE of a set without slots is an empty graph");
   check(a.TauVolt(10, 5, 0, 2)->GetN() == 0, "TauVolt without trial times is an empty graph");
   if (nfail == 0)
      printf("MACRO OK\n");
}

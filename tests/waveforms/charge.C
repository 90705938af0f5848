// Charge collection and trapping times from the interpreter, with the default
// arguments, on the simulated scans in the working directory: ir.tct (infrared,
// Vfd = 100 V, 20 ... 200 V) and red.tct (red laser, tau_eff = 5 ns, 150 ... 300 V).
int nfail = 0;
void check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      nfail++;
   }
}

void charge()
{
   MeasureWF ir("ir.tct", 500, -1111); // one bin per sample
   check(fabs(ir.Integral(0) - ir.Integral(20.f)) < 1e-6, "charge by index and by voltage");
   TGraph *cce = ir.CCE();
   check(cce && cce->GetN() == 10, "charge-collection curve of ten voltages");
   check(TString(cce->GetTitle()) == "Charge vs. Voltage @ T=+20 C", "curve title");
   delete ir.CCEFit();
   Elec el(1.3e-11, 50, 1e-7);
   delete ir.CCEE(&el);
   // rising part 20 ... 64 V and plateau 121 ... 200 V, in sqrt V
   const Float_t fdv = ir.GetFDV(-1111, -1111, 4, 8, 11, 14.2, 1);
   printf("full depletion voltage %.2f V (simulated 100 V)\n", fdv);
   check(fabs(fdv - 100) < 0.5, "full depletion voltage of the simulated diode");
   ir.GetFDV(-1111, -1111, 4, 8, 11, 14.2, 1, 1); // drawn, the lines stay on the pad

   MeasureWF red("red.tct", 500, -1111);
   TGraph *g = red.Tau(5, 0, 6);         // window 0 ... 50 ns, no list of excluded voltages
   check(g && g->GetN() == 7, "corrected charge at seven voltages");
   delete g;
   delete red.TauVolt(3, 8, 0, 6);
   TGraph *slope = red.VoltTau(2, 10, 0, 6);
   check(slope && slope->GetN() == 9, "nine trial trapping times");
   check(gROOT->GetListOfCanvases()->FindObject("Canvas1") != 0, "VoltTau canvas");

   if (nfail == 0)
      printf("MACRO OK\n");
}

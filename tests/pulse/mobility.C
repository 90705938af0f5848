// Drift velocity and field conversions, derivative and charge shape, called
// from the interpreter with their default arguments.
int mobility()
{
   int bad = 0;
   MeasureWF m(2);
   m.SetTemperatures(27.f); // 300 K
   TH1F line("line", "line", 100, 0, 50);
   for (int i = 0; i <= 101; i++)
      line.SetBinContent(i, 3 * line.GetBinCenter(i) + 1);
   line.SetDirectory(nullptr);
   m.AddHisto(0, 100, &line);
   m.AddHisto(1, 200, &line);

   // electrons at 300 K and 1e4 V/cm drift at about 6.7e6 cm/s
   const double v = m.GetVelE(1e4);
   if (std::fabs(v - 6.7e6) > 0.15 * 6.7e6) { printf("FAIL GetVelE(1e4) = %g\n", v); bad++; }
   const double E = m.GetEVel(v);
   if (std::fabs(E - 1e4) > 0.01) { printf("FAIL GetEVel gives %f\n", E); bad++; }
   if (m.GetEVel(1e8) != -1) { printf("FAIL GetEVel(1e8) is not -1\n"); bad++; }

   TH1F *d = m.Derivation(100.f);
   if (std::fabs(d->GetBinContent(50) - 3) > 1e-3) { printf("FAIL Derivation %f\n", d->GetBinContent(50)); bad++; }
   delete d;
   TH1F *q = m.ChargeShape(200.f);
   // 3t+1 in the underflow bin (centre -0.25 ns) and bin 1 (0.25 ns), 0.5 ns wide: (0.25 + 1.75) * 0.5
   if (std::fabs(q->GetBinContent(1) - 1.0) > 1e-5) { printf("FAIL ChargeShape %f\n", q->GetBinContent(1)); bad++; }
   delete q;

   TCanvas c("c", "c", 400, 300);
   m.ChargeShape(0, 2);
   m.Derivation(0, 2);
   TH1F *vh = m.GetVelHisto(5, 20);
   if (!vh || std::fabs(vh->GetBinContent(2) - 61.75) > 1e-3) { printf("FAIL GetVelHisto\n"); bad++; }
   delete vh;
   if (!bad)
      printf("MACRO OK\n");
   return bad;
}

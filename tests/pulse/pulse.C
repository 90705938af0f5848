// The timing plots, the pulse-tail fits and the field profile from the
// interpreter, with their default arguments: on the simulated red-laser scan
// (trapping time 5 ns) and on hand-made pulses of known slope and minimum.
int pulse_fails = 0;

void pulse_check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      pulse_fails++;
   }
}

void pulse()
{
   TCanvas c("c", "c", 800, 600);

   // ramps of slope 0.01 k V/ns up to 10 ns, dips (t - 11)^2 - 4 around 11 ns
   MeasureWF m(3);
   for (int k = 0; k < 3; k++) {
      TH1F h(Form("ramp%d", k), "", 300, 0, 30);
      h.SetDirectory(nullptr);
      for (int j = 1; j <= 300; j++) {
         const double t = h.GetBinCenter(j);
         h.SetBinContent(j, t < 10 ? 0.01 * (k + 1) * t : 0);
      }
      m.AddHisto(k, -100 * (k + 1), &h);
   }
   m.SetTemperatures(20.f);
   m.DrawMulti();
   pulse_check(gPad->GetListOfPrimitives()->GetSize() == 5, "frame, three pulses and the legend");
   TGraph *rise = m.RiseTime(2, 8);
   pulse_check(rise && rise->GetN() == 3 && fabs(rise->GetY()[2] - 0.03) < 1e-5, "rise slopes");
   delete rise;

   MeasureWF dips(2);
   for (int k = 0; k < 2; k++) {
      TH1F h(Form("dip%d", k), "", 300, 0, 30);
      h.SetDirectory(nullptr);
      for (int j = 1; j <= 300; j++) {
         const double d = TMath::Min(fabs(h.GetBinCenter(j) - 11 - k), 5.);
         h.SetBinContent(j, d * d - 4);
      }
      dips.AddHisto(k, 10 * k, &h);
   }
   TGraph *pos = dips.PosTime(0, 30);
   pulse_check(pos && fabs(pos->GetX()[0] - 11) < 1e-3 && fabs(pos->GetX()[1] - 12) < 1e-3, "minimum times");
   delete pos;
   TGraph *vel = dips.AnalysePSTCT();
   pulse_check(vel != nullptr, "position scan");
   delete vel;

   // the red-laser scan: 150 ... 300 V, electrons, full depletion at 100 V
   MeasureWF red("red.tct", 499, -1111);
   pulse_check(red.GetEntries() == 7, "seven voltages");
   red.EffTau(3, 6, 2, 6, -1, 100);
   Float_t lo[3] = {2, 2, 2}, hi[3] = {6, 6, 6}, dt[7] = {9, 8, 7, 6, 5, 4, 3};
   red.EffTauSave(4, 6, lo, hi, -1, dt, 0);
   red.EffTauComplex(4, 6, 2, 6, -1, 100);
   pulse_check(red.GetHA(4)->GetFunction("efit") != nullptr, "pulse model attached");

   TH1F *prof = red.ElField(6, 5, 0, 8);
   pulse_check(prof && TString(prof->GetName()) == "E vs x", "field profile");

   // the interpreter shows the documentation string of EffTau
   TMethod *doc = TClass::GetClass("MeasureWF")->GetMethodAny("EffTau");
   pulse_check(doc && TString(doc->GetTitle()) == "Determination of effective doping concentration from the slope",
               "EffTau documentation string");

   if (!pulse_fails)
      printf("MACRO OK\n");
}

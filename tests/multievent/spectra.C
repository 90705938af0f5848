// Averages, overlays, spectra and fits of the multi-event record from the
// interpreter, with the default arguments, on the simulated record multi.dat
// (type 4, 2 channels, 2 x 50 events of negative Landau pulses, 2 mV baseline).
int nfail = 0;
void check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      nfail++;
   }
}

void spectra()
{
   MultiWF m("multi.dat", -1111, 4);
   TH1F *five = m.Average(5, 5);
   m.Rewind(6);
   check(five->GetMinimum() == m.chis->GetMinimum(), "Average(5, 5) is event 5");
   TH1F *sum = m.Add();
   check(TString(sum->GetName()) == "sum" && sum->GetMinimum() < 50 * -0.03, "sum of all events");
   TH1F *ap = m.AverPlot(10, 1);
   check(ap->GetNbinsX() == 10 && ap->GetBinContent(3) < 0, "charge of ten windows");

   MeasureWF *w = m.GetWF();
   check(w->GetEntries() == 2 && w->GetVoltage(1) == -200, "one average per voltage");
   MeasureWF *t = m.AverTime(4, 9);
   check(t->GetEntries() == 4 && t->GetVoltage(3) == 75, "four time slices");

   TCanvas c;
   m.WF(1, 50, 10);
   check(m.pt && m.pt->GetListOfLines()->GetSize() == 5, "legend of five curves");
   m.Legend(m.chis, 1, 3);
   check(m.pt->GetListOfLines()->GetSize() == 3, "Legend with the default step");
   m.Persistance(1, 10);

   m.Weight = -1; // negative pulses: the height is the largest value of the inverted event
   TH1F *ph = m.PHSpecter(10, 180, 0, 6, -1e6, -1e6, 0, 0, 50); // the events of -100 V
   m.Weight = 1;
   check(ph->GetEntries() == 50 && fabs(ph->GetBinCenter(ph->GetMaximumBin()) - 0.4) < 0.15,
         "most pulse heights about 40 mV");
   TH1F *lv = m.PHSpecter(1000, 100, -10, 10, -45, -5, 1);
   check(fabs(lv->GetMean() - 2) < 0.3, "level of the 2 mV baseline");
   TH1F *q = m.Specter();
   check(q->GetEntries() == 100 && TString(q->GetXaxis()->GetTitle()) == "Charge [arb.]", "charge spectrum");
   TH1F *wh = m.WaveHisto(1, 100, -0.1, 0.1);
   check(wh->GetEntries() == 100 * 1000, "every sample once");
   TH1F *th = m.Time();
   check(th->GetNbinsX() == 100 && th->GetBinContent(0) == 0 && th->GetBinContent(1) < 0, "charge against time");
   check(m.cevent == 1, "the spectra end at the first event");

   m.Rewind(3);
   m.FitShape(1, 5);
   TF1 *f = (TF1 *)gROOT->GetFunction("filter");
   check(f && f->GetParameter(0) < 0 && fabs(f->GetParameter(3) - 5) < 1e-6, "shape fit of a negative pulse");

   Double_t x = 10, par[4] = {1, 10, 1, 0.001};
   check(fabs(langaufun(&x, par) - 0.18) < 0.002, "langaufun at its most probable value");
   TF1 lg("lg", langaufun, 0, 40, 4);
   lg.SetParameters(1, 10, 1, 2);
   check(lg.GetMaximumX() > 10, "the peak of the convolution lies above the most probable value");

   // the spectra are registered in the current directory under their names, as
   // any new histogram: the interpreter finds "Spectrum" by name, and a file open
   // for writing takes it (and deletes it when it closes)
   // (at the prompt, `Spectrum->Fit("gaus")` reaches it by name: tests/cli/readme_tour.py)
   m.Weight = -1;
   m.PHSpecter(10, 180, 0, 6);
   m.Weight = 1;
   TH1F *found = (TH1F *)gROOT->FindObject("Spectrum");
   check(found && found->GetEntries() == 100, "the spectrum found by its name");
   if (found) {
      found->Fit("gaus", "Q");
      check(found->GetFunction("gaus") && fabs(found->GetFunction("gaus")->GetParameter(1) - found->GetMean()) < 0.2,
            "a Gaussian fitted to the spectrum found by its name");
   }
   delete found;
   {
      TFile out("spectra_out.root", "RECREATE");
      m.PHSpecter();
      out.Write();
   }
   TFile back("spectra_out.root");
   TH1F *stored = back.Get<TH1F>("Spectrum");
   check(stored && stored->GetEntries() == 100, "TFile out(...); m.PHSpecter(); out.Write(); writes the spectrum");

   delete five; delete sum; delete ap; delete w; delete t; delete ph; delete lv; delete q; delete wh; delete th;
   if (nfail == 0)
      printf("MACRO OK\n");
}

// The measurement series from the interpreter: TCTScan found through the
// rootmap, methods with their default arguments, on the simulated annealing
// series and multi-channel file in the working directory.
int nfail = 0;
void check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      nfail++;
   }
}

void series()
{
   TCTScan empty(5);
   check(empty.GetNum() == 5 && empty.Get(0) == 0, "five empty slots");
   TCTScan dflt;
   check(dflt.GetNum() == 40, "default of 40 slots");

   // an annealing series named by a pattern; the pattern is a string literal
   TCTScan s(4);
   Int_t steps[4] = {0, 10, 1440, 2880};
   s.ReadFile("anneal_@min.tct", steps, 4, 0); // bins = 1000
   check(s.Get(3) != 0 && s.Get(3)->GetEntries() == 25, "four sets of 25 voltages");
   check(s.Get(0)->GetHA(0)->GetNbinsX() == 1001, "bins + 1");
   s.CorrectBaseLine();                         // method 0
   s.SetCapacitance(1.3e-11);
   s.Info(0, 0);
   TGraphErrors *g = s.FDV(-1111, -1111, 3, 8, 12.2, 16, 1); // opt 0: FDV vs. time
   const double vfd[4] = {120, 118, 100, 80}, hours[4] = {0, 10. / 60, 24, 48};
   for (int i = 0; i < 4; i++) {
      check(fabs(g->GetY()[i] - vfd[i]) < 1, Form("Vfd of step %d", i));
      check(fabs(g->GetX()[i] - hours[i]) < 1e-4, Form("time of step %d", i));
   }
   check(TString(g->GetTitle()) == "FDV vs. Time", "FDV title");
   TGraph *q = s.CCE(100);                      // opt 0, whole window
   check(q->GetN() == 4 && TString(q->GetHistogram()->GetYaxis()->GetTitle()) == "CCE", "CCE graph");
   TGraph *it = s.DrawIT(100);
   check(fabs(it->GetY()[0]) > 0, "current in uA");
   TH1F *w = s.GetHA(1, 100);
   check(w == s.Get(1)->GetHA(9), "waveform at 100 V");

   TCanvas c("c", "c", 600, 400);
   s.DrawMulti(100);                            // all sets, deconvolved
   check(s.pt != 0 && s.pt->GetListOfLines()->GetSize() == 4, "legend of four sets");
   check(TString(s.pt->GetListOfLines()->At(0)->GetTitle()) == "T=+20 C", "legend text");
   s.DrawMultiCS(100);
   s.DrawMultiCCE(-1111, -1111);
   c.SaveAs("series_overlay.png");

   // the channels of one multi-channel file
   TCTScan m("multi.tct");                      // Start = 0
   check(m.GetNum() == 3 && m.TypeOfGeneration == 1, "three channels");
   check(TString(m.Get(1)->GetHA(2)->GetTitle()) == "Ch=1 : MWF : Vbias=150.00(2)", "channel title");
   check(fabs(m.Get(2)->GetT() - 20) < 1e-4, "temperatures of the file");
   Elec el(1e-11, 50, 1e-7, 1e-11, 200, 200, 1e-11, 200, 200);
   TGraph *e = m.CCEE(&el, 150);                // opt 0
   check(fabs(e->GetY()[1] - 0.25) < 1e-4 && fabs(e->GetY()[2] - 1) < 1e-6, "shaped heights of scaled channels");
   s.Merge(&m);
   check(s.GetNum() == 7 && s.Get(4) == m.Get(0), "merged by reference");

   TClass *cl = TClass::GetClass("TCTScan");
   check(cl->GetClassVersion() == 2, "class version 2");
   check(!cl->GetDataMember("pt")->IsPersistent(), "transient legend box");
   check(cl->GetDataMember("TypeOfGeneration")->IsPersistent(), "persistent type of generation");
   check(TString(cl->GetDataMember("TypeOfGeneration")->GetTitle()) == "Type of generation", "member title");

   if (nfail == 0)
      printf("MACRO OK\n");
}

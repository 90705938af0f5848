// Trees of the annealing series from the interpreter: the class by name, methods
// with their default arguments, on the simulated files in the working directory.
int nfail = 0;
void check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      nfail++;
   }
}

void series_tree()
{
   TCTScan series(4);
   Int_t steps[4] = {0, 10, 1440, 2880};
   series.ReadFile("anneal_@min.tct", steps, 4, 0, 448);
   TTree *se = series.MakeTree();
   check(se && se->Draw("time", "index == 0", "goff") == 4 && fabs(se->GetV1()[3] - 48) < 1e-3,
         "measurement times of the series");
   delete se;
   check(series.WriteTree("trees_series.root") > 0, "series written to a file");
   TFile in("trees_series.root");
   check(in.Get("series") && in.Get("series_info"), "tree and info in the file");
   if (nfail == 0)
      printf("MACRO OK\n");
}

// Trees of the multi-event record, the edge scan and the annealing series from
// the interpreter: classes by name, methods with their default arguments, on the
// simulated files in the working directory.
int nfail = 0;
void check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      nfail++;
   }
}

void trees()
{
   MultiWF rec("multi.dat", -1111, 4);
   TTree *ev = rec.MakeTree();
   check(ev && ev->GetEntries() == 100, "one entry per event");
   check(ev && ev->Draw("voltage", "vindex == 1", "goff") == 50 && ev->GetV1()[0] == -200, "second voltage");
   check(ev && ev->Draw("features1.Amplitude/features0.Amplitude", "", "goff") == 100 &&
            fabs(TMath::Median(100, ev->GetV1()) - 0.5) < 0.05,
         "channel 1 at half the gain");
   delete ev;
   check(rec.WriteTree("trees_multi.root") == 100, "record written to a file");

   PSTCT scan("edge_be.bin", 0, 1);
   TTree *sc = scan.MakeTree();
   check(sc && sc->GetEntries() == 50, "one entry per waveform of the scan");
   WaveTreeInfo *info = WaveTreeInfo::Of(sc);
   check(info && info->Source == "PSTCT" && info->NSamples == 300, "scan info");
   delete sc;
   check(scan.WriteTree("trees_scan.root") == 50, "scan written to a file");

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

// Trees of the edge scan from the interpreter: the class by name, methods with
// their default arguments, on the simulated file in the working directory.
int nfail = 0;
void check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      nfail++;
   }
}

void pstct_tree()
{
   PSTCT scan("edge_be.bin", 0, 1);
   TTree *sc = scan.MakeTree();
   check(sc && sc->GetEntries() == 50, "one entry per waveform of the scan");
   WaveTreeInfo *info = WaveTreeInfo::Of(sc);
   check(info && info->Source == "PSTCT" && info->NSamples == 300, "scan info");
   delete sc;
   check(scan.WriteTree("trees_scan.root") == 50, "scan written to a file");
   if (nfail == 0)
      printf("MACRO OK\n");
}

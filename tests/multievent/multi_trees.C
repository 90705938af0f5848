// Trees of the multi-event record from the interpreter: the class by name, methods
// with their default arguments, on the simulated file in the working directory.
int nfail = 0;
void check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      nfail++;
   }
}

void multi_trees()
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
   check(rec.WriteNTuple("trees_multi_nt.root") == 100, "record written as an RNTuple");
   ROOT::RDataFrame nt("ev", "trees_multi_nt.root");
   check(*nt.Filter("vindex == 1").Count() == 50, "the RNTuple read by RDataFrame");
   // the Landau-Gauss function of a spectrum for fits, by name
   TH1F q("lgq", "", 60, 0, 3);
   q.SetDirectory(nullptr);
   TF1 *lg = LangauFunction(&q);
   Double_t x = q.GetBinCenter(20), par[4] = {0.1, 1, 1, 0.1};
   check(lg && fabs(lg->EvalPar(&x, par) - langaufun(&x, par)) < 1e-4 * langaufun(&x, par), "LangauFunction");
   delete lg;
   if (nfail == 0)
      printf("MACRO OK\n");
}

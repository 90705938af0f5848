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
   if (nfail == 0)
      printf("MACRO OK\n");
}

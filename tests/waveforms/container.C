// The waveform set from the interpreter: the class is found through the
// rootmap (no library is loaded by hand) and methods run with their default
// arguments, on the simulated scans in the working directory.
int nfail = 0;
void check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      nfail++;
   }
}

void container()
{
   MeasureWF empty;
   check(empty.GetEntries() == 60 && empty.GetHA(0) == 0, "empty set of 60 slots");

   MeasureWF ir("ir.tct");             // Bins = 5001, Start = 0
   check(ir.GetEntries() == 10, "ten voltages in ir.tct");
   check(ir.GetHA(0)->GetNbinsX() == 5001, "default binning");
   check(ir.GetHA(0)->GetXaxis()->GetXmin() == 0, "default axis start");
   check(ir.GetIndex(100) == 4, "index of 100 V");
   check(TString(ir(100.)->GetName()) == "MWF_12_5_2009_10_30_0100", "waveform by voltage");
   ir.ScaleHisto();                    // fac = -1
   ir.ScaleHisto();
   ir.CorrectBaseLine();               // method 0
   ir.Info();
   ir.PrintVoltages();
   check(fabs(ir.GetT() - 20) < 1e-4, "mean temperature");
   check(ir.GetTime() > 0, "time of the measurement");

   MeasureWF numbered(10, "ir");      // offset = 0
   check(numbered.GetEntries() == 10, "numbered files");
   check(numbered.GetVoltage(9) == 200, "voltage of the last file");

   // the documentation strings the interpreter shows, from the header comments
   TClass *cl = TClass::GetClass("MeasureWF");
   check(cl->GetClassVersion() == 2, "class version 2");
   check(TString(cl->GetMethodAny("CompareHisto")->GetTitle()) ==
            "Plots Two Histograms on top of each other :: histogram , voltage", "CompareHisto documentation");
   check(TString(cl->GetMethodAny("DrawTV")->GetTitle()) == "tempetature vs. voltage", "DrawTV documentation");
   check(TString(cl->GetMethodAny("CCEE")->GetTitle()) ==
            "Draw CCEE: electrinics, normalization, model(sqrt,lin), option (time , T)", "CCEE documentation");
   check(!cl->GetDataMember("pt")->IsPersistent() && !cl->GetDataMember("CAP")->IsPersistent(), "transient members");
   check(cl->GetDataMember("Header")->IsPersistent(), "persistent Header");

   if (nfail == 0)
      printf("MACRO OK\n");
}

// The multi-event record from the interpreter: the class is found through the
// rootmap, methods run with their default arguments, on the simulated record
// multi.dat in the working directory (type 4, 2 channels, 2 x 50 events).
int nfail = 0;
void check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      nfail++;
   }
}

void multi()
{
   MultiWF m("multi.dat", -1111, 4);
   check(m.GetEvents() == 100, "100 events");
   check(m.GetNU() == 2 && m.GetU(1) == -200, "two voltages");
   check(m.GetPoints() == 1000 && fabs(m.Gett0() + 5e-8) < 1e-12 && fabs(m.GetDeltat() - 1e-10) < 1e-16, "time base");
   m.GetNextEvent();
   check(m.cevent == 2, "one event read");
   m.Rewind();
   m.Rewind(10);
   check(m.cevent == 10, "Rewind(10)");
   TH1F *h = m(5);
   check(h == m.chis && TString(h->GetName()) == "Event View", "operator() gives the event histogram");
   // negative pulses of about -40 mV on channel 0, half of it on channel 1
   const Double_t peak0 = h->GetMinimum();
   m.SelectPlot(1);
   const Double_t peak1 = h->GetMinimum();
   m.SelectPlot();
   check(peak0 < -0.03 && fabs(peak1 / peak0 - 0.5) < 0.15, "channel heights");
   m.CCmode = 1;
   m.cm_mint = -45;
   m.cm_maxt = -5;
   m.GetNextEvent();
   check(fabs(m.cmode - 0.002) < 0.0005, "baseline of 2 mV as the common mode");
   check(m.Filter(), "no filter bit: the event passes");
   check(m.Integral() < 0 && m.Integral(-1111, 0) > -0.01, "charge of a negative pulse after t = 0");
   Elec el;
   TH1F his;
   m.EShaping(&el, &his);
   m.EShaping(&el, &his, 0);
   check(his.GetNbinsX() == 1000, "shaped copy");
   TCanvas c;
   m.DrawNextEvent();
   TH1F *cm = m.CMHisto();
   check(cm->GetEntries() == 100 && fabs(cm->GetMean() - 0.002) < 0.001, "common-mode histogram");
   delete cm;
   m.Sett0(-4e-8);
   check(fabs(h->GetXaxis()->GetXmin() + 40) < 1e-4, "Sett0 rebins the same histogram");
   m.SetPoints(500);
   m.SetNumAver(50);
   m.Info();
   m.CheckSize();
   m.SetNewFile("multi.dat");
   check(m.cevent == 1, "a new file starts at its first event");

   MultiWF none; // without a file: messages, nothing else
   none.GetNextEvent();
   none.Rewind();
   check(none(3) == 0, "no histogram without a file");

   TClass *cl = TClass::GetClass("MultiWF");
   check(cl->GetClassVersion() == 1, "class version 1");
   check(!cl->GetDataMember("in")->IsPersistent() && !cl->GetDataMember("Ebuf")->IsPersistent(), "transient file and buffer");
   check(cl->GetDataMember("Comment")->IsPersistent() && cl->GetDataMember("chis")->IsPersistent(), "persistent comment and event histogram");
   check(TString(cl->GetDataMember("Events")->GetTitle()) == "Number of Events", "member title");

   if (nfail == 0)
      printf("MACRO OK\n");
}

// Position-sensitive scans from the interpreter: the class loads through the
// rootmap, the three forms of the simulated edge scan agree, and the methods
// run with their default arguments.
void pstct()
{
   int bad = 0;
   PSTCT t("edge.txt");
   PSTCT b("edge_be.bin", 0, 1);
   PSTCT l("edge_le.bin", 0, 2);
   if (t.NumWF != 50 || b.NumWF != 50 || l.NumWF != 50) { printf("FAIL number of waveforms\n"); bad++; }
   for (int ii = 0; ii < t.NumWF && !bad; ii++) {
      if (t.xyz[0][ii] != b.xyz[0][ii] || t.xyz[7][ii] != l.xyz[7][ii]) { printf("FAIL tables at %d\n", ii); bad++; }
      if (t.GetHA(0, ii)->GetBinContent(140) != b.GetHA(0, ii)->GetBinContent(140) ||
          l.GetHA(0, ii)->GetBinContent(140) != b.GetHA(0, ii)->GetBinContent(140)) { printf("FAIL waveform %d\n", ii); bad++; }
   }
   b.PrintInfo();

   // the strip ends near 41 um: full charge at the start of the scan, none at its end
   TH2F *m = b.Draw();
   if (!m || m->GetNbinsX() != 50 || !(m->GetBinContent(1, 1) > 0.5 * m->GetMaximum()) ||
       !(fabs(m->GetBinContent(50, 1)) < 0.01 * m->GetMaximum())) { printf("FAIL Draw\n"); bad++; }
   TH2F *mb = b.DrawBM();
   if (!mb || fabs(mb->GetBinContent(1, 1) - m->GetBinContent(1, 1)) > 1e-6 * m->GetMaximum()) { printf("FAIL DrawBM\n"); bad++; }
   TGraph *g = b.DrawArray(0, 7);
   if (!g || g->GetN() != 50 || g->GetX()[3] != 6) { printf("FAIL DrawArray\n"); bad++; }
   TGraph *iv = b.GetIV();
   if (iv->GetN() != 1 || iv->GetX()[0] != 100) { printf("FAIL GetIV\n"); bad++; }
   TH1F *a = b.AverageGetHA(0);
   double sum = 0;
   for (int ii = 0; ii < 50; ii++) sum += b.GetHA(0, ii)->GetBinContent(151);
   if (!a || a->GetNbinsX() != 300 || fabs(a->GetBinContent(151) - sum / 50) > 1e-7) { printf("FAIL AverageGetHA\n"); bad++; }
   // without a reference: a new copy of what GetHA gives, owned by the caller
   TH1F *mod = b.ModGetHA(0, 3);
   if (!mod || mod == b.GetHA(0, 3) || mod->GetBinContent(151) != b.GetHA(0, 3)->GetBinContent(151)) { printf("FAIL ModGetHA\n"); bad++; }
   delete mod;
   TH1F *h = b.GetHA(0, 0, 0, 0);
   Int_t lb = 0, hb = 0;
   Float_t w = b.GetWidth(h, lb, hb);
   if (fabs(w - 2.3548 * 1.5) > 0.2) { printf("FAIL GetWidth %f\n", w); bad++; }
   MeasureWF *p = b.Projection(0, 0, 0, 0, 0, 0, 0, 5);
   if (!p || p->GetEntries() != 5 || p->GetVoltage(2) != 4) { printf("FAIL Projection\n"); bad++; }
   TCanvas c("pstct_c", "", 400, 300);
   int ch[2] = {0, 0}, wf[2] = {0, 30};
   b.DrawList(2, ch, wf);
   if (c.GetListOfPrimitives()->GetSize() != 2) { printf("FAIL DrawList\n"); bad++; }
   b.CorrectBaseLine();
   b.SmoothBM(4);
   if (!b.IsBMused()) { printf("FAIL IsBMused\n"); bad++; }

   // the dictionary: class version, documentation strings, transient file
   TClass *cl = TClass::GetClass("PSTCT");
   if (cl->GetClassVersion() != 3) { printf("FAIL class version\n"); bad++; }
   // the channel tables are streamed in place, as in version 1: "->" leads the title
   if (strncmp(cl->GetDataMember("histo1")->GetTitle(), "->", 2)) { printf("FAIL histo1 title\n"); bad++; }
   // the value tables stream with their length: "[NumWF]" leads the title
   if (strcmp(cl->GetDataMember("xyz")->GetTitle(), "[NumWF] x coordinates coresponing to histo array change from 8")) { printf("FAIL xyz title\n"); bad++; }
   if (cl->GetDataMember("in")->IsPersistent()) { printf("FAIL in is streamed\n"); bad++; }
   if (!cl->GetBaseClass("TCTReflect")) { printf("FAIL base class\n"); bad++; }
   delete m;
   delete mb;
   delete g;
   delete iv;
   delete a;
   delete p;
   if (!bad) printf("MACRO OK\n");
}

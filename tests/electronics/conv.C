// The reflection correction and the deconvolution from the interpreter: the
// classes load through the rootmap and their defaults work.
void conv()
{
   int bad = 0;
   TH1F h("convwf", "pulse", 100, -0.125, 24.875); // 0.25 ns bins, first centre at 0
   h.SetDirectory(nullptr);
   for (int i = 1; i <= 100; i++) {
      double t = h.GetBinCenter(i);
      h.SetBinContent(i, t > 2 ? exp(-(t - 2) / 3) : 0);
   }

   TCTReflect r(0.5, 4.9, 9.9); // period of 20 bins
   TH1F *c = r.CorrReflCopy(&h);
   int lb = h.FindBin(4.9);
   double expect = h.GetBinContent(lb + 25) - 0.5 * h.GetBinContent(lb + 5);
   if (fabs(c->GetBinContent(lb + 25) - expect) > 1e-6) { printf("FAIL CorrReflCopy\n"); bad++; }
   delete c;
   r.SetSubRefWF(&h);
   TH1F *z = r.SubRefWF(&h);
   if (z->Integral() != 0) { printf("FAIL SubRefWF\n"); bad++; }
   delete z;

   TCTConv d(64, 0.25);
   d.TranF[0] = 1;
   d.GetIndCur(&h, -1, -1);
   for (int i = 0; i < 64; i++)
      if (fabs(d.indcI[i] / 64 - h.GetBinContent(i + 1)) > 1e-6) { printf("FAIL GetIndCur at %d\n", i); bad++; break; }
   TGraph *g = d.Convolute(&h, kTRUE);
   if (!g || g->GetN() != 64 || fabs(g->GetY()[20] - h.GetBinContent(21)) > 1e-6) { printf("FAIL Convolute\n"); bad++; }
   delete g;
   if (d.Draw(2) != nullptr) { printf("FAIL Draw(2)\n"); bad++; }
   TCTConv def;
   if (def.Nfine != 2000 || def.timestep != 0.1) { printf("FAIL defaults\n"); bad++; }
   if (!bad) printf("MACRO OK\n");
}

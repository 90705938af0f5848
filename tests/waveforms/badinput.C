// Bad input from the interpreter with the default arguments: a directory or a
// device as a measurement file, bin counts beyond the limit, a transfer
// function whose file was corrupted (the check after reading comes with the
// library's dictionary), and an empty voltage range.
int nfail = 0;
void check(bool ok, const char *what)
{
   if (!ok) {
      printf("FAIL %s\n", what);
      nfail++;
   }
}

void badinput()
{
   MeasureWF dir(".");
   check(dir.GetEntries() == 0, "a directory gives a set without slots");
   MeasureWF zero("/dev/zero");
   check(zero.GetEntries() == 0, "a device gives a set without slots");
   MeasureWF huge("ir.tct", 2147483647);
   check(huge.GetEntries() == 0, "2^31-1 bins are refused");
   MeasureWF ok("ir.tct");
   check(ok.GetEntries() == 10, "the same file with the default bins");
   TCTConv big(2147483647);
   check(big.Nfine == 0, "fine points beyond the limit");

   // a transfer function without points, its count of points set to 5 on the file
   TCTConv none(0);
   TBufferFile b(TBuffer::kWrite);
   b.WriteClassBuffer(TCTConv::Class(), &none);
   std::string payload(b.Buffer(), b.Length());
   {
      TFile f("badinput_conv.root", "RECREATE", "", 0);
      f.WriteObjectAny(&none, TCTConv::Class(), "o");
   }
   std::string bytes;
   {
      std::ifstream in("badinput_conv.root", std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
   }
   size_t at = bytes.find(payload);
   check(at != std::string::npos, "the object's bytes are found in the file");
   bytes[at + 9] = 5; // the low byte of the big-endian count of points
   {
      std::ofstream out("badinput_conv.root", std::ios::binary);
      out << bytes;
   }
   TFile f("badinput_conv.root");
   TCTConv *c = f.Get<TCTConv>("o");
   check(c && c->Nfine == 5 && c->TranF && c->time, "the arrays of the 5 points are made");
   TGraph *g = c ? c->Draw(0) : nullptr;
   check(g && g->GetN() == 5 && fabs(g->GetX()[4] - 0.4) < 1e-12, "graph of the repaired response");
   delete g;
   delete c;

   MeasureWF empty(0);
   check(empty.VoltTau(1, 2, 0, -1) == nullptr, "VoltTau on an empty range");
   if (nfail == 0)
      printf("MACRO OK\n");
}

// Harness: the transfer-function file of TCTConv::Load, then the graph of the
// response and a deconvolution of a simulated pulse with it.
#include "DriftSim.h"
#include "FuzzUtil.h"
#include "TCTConv.h"

#include "TGraph.h"
#include "TH1.h"

#include <memory>

namespace {
const Int_t kFine = 128; // fine points of the harness's grid, 0.1 ns apart

TH1F *Pulse()
{
   static TH1F *h = [] {
      driftsim::Diode d;
      const std::vector<double> p = driftsim::Pulse(d, 100, 0, 0.1, 100);
      TH1F *w = new TH1F("fuzzpulse", "", 100, 0, 10);
      w->SetDirectory(nullptr);
      for (int i = 0; i < 100; i++)
         w->SetBinContent(i + 1, p[i]);
      return w;
   }();
   return h;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   const std::string &file = dkfuzz::InputFile(data, size, ".tf");
   TCTConv c(kFine, 0.1);
   c.Load(file.c_str());
   std::unique_ptr<TGraph> g(c.Draw(0));
   Double_t sum = g ? g->Integral() : 0;
   c.GetIndCur(Pulse(), -1, -1);
   std::unique_ptr<TGraph> i(c.Draw(1));
   sum += i ? i->GetMean(2) : 0;
   return sum == sum ? 0 : 0;
}

int DKFuzzSeeds(const std::string &dir)
{
   // a response computed from a measured (slower) and a simulated pulse, saved
   driftsim::Diode fast, slow;
   slow.rc_ns = 2;
   TH1F m("m", "", 100, 0, 10), s("s", "", 100, 0, 10);
   m.SetDirectory(nullptr);
   s.SetDirectory(nullptr);
   const std::vector<double> pm = driftsim::Pulse(slow, 100, 0, 0.1, 100), ps = driftsim::Pulse(fast, 100, 0, 0.1, 100);
   for (int i = 0; i < 100; i++) {
      m.SetBinContent(i + 1, pm[i]);
      s.SetBinContent(i + 1, ps[i]);
   }
   TCTConv c(kFine, 0.1);
   c.GetTransferFuntion(&m, &s);
   c.Save((dir + "/computed.tf").c_str());
   // a unit impulse and a short file in the reader's "%e" form
   std::string unit = "1.000000e+00\n";
   for (int i = 1; i < kFine; i++)
      unit += "0.000000e+00\n";
   bool ok = dkfuzz::Write(dir + "/unit.tf", unit);
   ok = ok && dkfuzz::Write(dir + "/short.tf", "1e-3\n-2.5E+01\n");
   return ok ? 0 : 1;
}

// Harness: the numbered single-waveform files (MeasureWF(NumOfFiles, FileName,
// offset)). The input holds up to four files separated by lines "@@NEXT@@";
// after reading, the summary, the measurement time of its date, the charge of
// every waveform and the baseline correction run on the set.
#include "DriftSim.h"
#include "FuzzUtil.h"
#include "MeasureWF.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   const std::string stem = dkfuzz::WorkDir() + "/wf";
   const size_t given = dkfuzz::WriteNumbered(stem, std::string_view((const char *)data, size));
   // one file more than given: the reader meets a missing file too
   const Int_t n = (Int_t)given + (size > 0 && (data[0] & 1));
   MeasureWF m(n, stem.c_str(), size > 1 && (data[1] & 1) ? -3.5f : 0.f);
   m.Info();
   m.GetTime();
   m.GetT();
   Float_t sum = 0;
   for (Int_t i = 0; i < m.GetEntries(); i++)
      sum += m.Integral(i);
   m.CorrectBaseLine(0);
   return sum == sum ? 0 : 0;
}

int DKFuzzSeeds(const std::string &dir)
{
   // simulated files joined into one input each
   const std::string tmp = dkfuzz::WorkDir() + "/seed";
   auto joined = [&](const driftsim::Diode &d, const driftsim::Scan &s, const std::string &name) {
      std::string all;
      return driftsim::WriteNumbered(tmp, d, s) && dkfuzz::JoinNumbered(tmp, s.voltages.size(), all) &&
             dkfuzz::Write(dir + "/" + name, all);
   };
   driftsim::Diode ir;
   driftsim::Scan s;
   s.points = 40;
   s.voltages = {50, 150};
   bool ok = joined(ir, s, "ir2.txt");
   driftsim::Diode red;
   red.infrared = false;
   red.noise = 1e-4;
   driftsim::Scan neg;
   neg.points = 25;
   neg.t0_s = -1e-9;
   neg.voltages = {-200, -100, -300};
   ok = ok && joined(red, neg, "red3.txt");
   return ok ? 0 : 1;
}

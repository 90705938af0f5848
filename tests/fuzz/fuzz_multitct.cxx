// Harness: the multi-channel TCT file (TCTScan(FileName, Start)), then the
// summary, the charge of every waveform of every channel and the baseline
// correction on what was read.
#include "DriftSim.h"
#include "FuzzUtil.h"
#include "MeasureWF.h"
#include "SeriesSim.h"
#include "TCTScan.h"

#include "TH1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   const std::string &file = dkfuzz::InputFile(data, size, ".tct");
   // the last byte picks the time axis: the file's t0 or the default start 0 ns
   const uint8_t last = size > 0 ? data[size - 1] : 0;
   const Float_t start = (last & 1) ? -1111 : 0;
   TCTScan s(file.c_str(), start);
   s.Info();
   Float_t sum = 0;
   for (Int_t c = 0; c < s.GetNum(); c++) {
      MeasureWF *m = s.Get(c);
      if (!m)
         continue;
      m->GetT();
      for (Int_t i = 0; i < m->GetEntries(); i++)
         sum += m->Integral(i);
   }
   s.CorrectBaseLine(1);
   return sum == sum ? 0 : 0;
}

int DKFuzzSeeds(const std::string &dir)
{
   driftsim::Diode ir;
   driftsim::Scan s;
   s.points = 60;
   s.voltages = {20, 60, 100};
   bool ok = driftsim::WriteMultiTCT(dir + "/ir2ch.tct", ir, s, {1, 0.5});
   // negative bias and pulses, noise, a baseline offset, four channels, one voltage
   driftsim::Diode red;
   red.infrared = false;
   red.noise = 2e-4;
   driftsim::Scan one;
   one.voltages = {-150};
   one.points = 41;
   one.t0_s = -2e-9;
   driftsim::SeriesOptions o;
   o.negative = true;
   o.baseline_V = 1e-3;
   ok = ok && driftsim::WriteMultiTCT(dir + "/red4ch.tct", red, one, {1, -1, 2, 0.25}, 0, o);
   // one channel, a sampling that is no power of two
   driftsim::Scan odd = s;
   odd.dt_s = 2.5e-10;
   odd.points = 33;
   odd.voltages = {1100, -100};
   ok = ok && driftsim::WriteMultiTCT(dir + "/odd1ch.tct", ir, odd, {1}, 2);
   return ok ? 0 : 1;
}

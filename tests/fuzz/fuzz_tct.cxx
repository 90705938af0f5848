// Harness: the single-channel TCT file (MeasureWF(FileName, Bins, Start)), then
// the summary, the measurement time of its date, the charge of every waveform
// and the baseline correction on what was read.
#include "DriftSim.h"
#include "FuzzUtil.h"
#include "MeasureWF.h"

#include "TH1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   const std::string &file = dkfuzz::InputFile(data, size, ".tct");
   // the last byte picks the time axis (the file's t0 or the default start 0 ns)
   // and the binning (the default or a few bins, into which many samples fall)
   const uint8_t last = size > 0 ? data[size - 1] : 0;
   const Float_t start = (last & 1) ? -1111 : 0;
   const Int_t bins = (last & 2) ? 1 + last % 61 : 5001;
   MeasureWF m(file.c_str(), bins, start);
   m.Info();
   m.GetTime();
   m.GetT();
   Float_t sum = 0;
   for (Int_t i = 0; i < m.GetEntries(); i++)
      sum += m.Integral(i);
   m.CorrectBaseLine(1);
   if (m.GetEntries() > 0 && m.GetHA(0))
      sum += m.Integral(m.GetVoltage(0), -2, 20);
   return sum == sum ? 0 : 0;
}

int DKFuzzSeeds(const std::string &dir)
{
   driftsim::Diode ir;
   driftsim::Scan s;
   s.points = 60;
   s.voltages = {20, 60, 100, 140};
   bool ok = driftsim::WriteTCT(dir + "/ir4.tct", ir, s);
   // negative bias and pulses, noise, a baseline before t = 0, one voltage
   driftsim::Diode red;
   red.infrared = false;
   red.tau_eff_ns = 5;
   red.noise = 2e-4;
   driftsim::Scan one;
   one.voltages = {-150};
   one.points = 77;
   one.t0_s = -2e-9;
   ok = ok && driftsim::WriteTCT(dir + "/red1.tct", red, one);
   // voltages whose names collide or go past three digits, a sampling that is no power of two
   driftsim::Scan odd = s;
   odd.dt_s = 2.5e-10;
   odd.t0_s = -1e-9;
   odd.points = 33;
   odd.voltages = {1100, -100, 100};
   ok = ok && driftsim::WriteTCT(dir + "/odd3.tct", ir, odd);
   return ok ? 0 : 1;
}

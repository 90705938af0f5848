// Harness: the multi-event records (MultiWF(FileName, t0, type)) of all five
// header types. The first byte of the input is the type (its value mod 5), the
// rest is the file. Then the summary, a walk over every event and the pulse-
// height spectrum and average of the events on what was read.
#include "FuzzUtil.h"
#include "MultiSim.h"
#include "MultiWF.h"

#include "TH1.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   if (size < 1)
      return 0;
   const Int_t type = data[0] % 5;
   // bit 3 of the type byte: the time axis from the file or starting at 0 ns
   const Float_t t0 = (data[0] & 8) ? 0 : -1111;
   const std::string &file = dkfuzz::InputFile(data + 1, size - 1, ".dat");
   MultiWF m(file.c_str(), t0, type);
   m.Info();
   m.CheckSize();
   Float_t sum = 0;
   const Int_t events = m.GetEvents();
   for (Int_t k = 0; k < events && k < 1000; k++) {
      m.GetNextEvent();
      sum += m.Integral();
   }
   m.Rewind();
   std::unique_ptr<TH1F> ph(m.PHSpecter());
   std::unique_ptr<TH1F> av(m.Average(1, events < 50 ? events : 50));
   if (av)
      sum += av->Integral();
   return sum == sum ? 0 : 0;
}

namespace {

bool Seed(const std::string &path, const driftsim::MultiModel &m)
{
   const std::string tmp = path + ".rec";
   if (!driftsim::WriteMulti(tmp, m, false).ok)
      return false;
   return dkfuzz::WriteLed(path, char(m.type), tmp);
}

} // namespace

int DKFuzzSeeds(const std::string &dir)
{
   bool ok = true;
   for (int type = 0; type < 5; type++) {
      driftsim::MultiModel m;
      m.type = type;
      m.points = 40 + 7 * type;
      m.events_per_voltage = 6;
      m.noise_rms = 1e-3;
      m.baseline = 2e-3;
      m.landau_width = 0.01;
      m.type1_first = 3;
      if (type == 2 || type == 4)
         m.voltages = {-100, -200};
      if (type == 3 || type == 4)
         m.channels = 2;
      if (type == 4)
         m.comment = "fuzz seed";
      m.amplitude = type % 2 ? -0.05 : 0.05; // negative pulses too
      m.seed = 7 + type;
      ok = ok && Seed(dir + "/type" + std::to_string(type) + ".bin", m);
   }
   return ok ? 0 : 1;
}

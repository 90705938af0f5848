// Simulated bias scans as waveform sets in memory, for the programs and tests
// that link the library: many noise realisations of one scan without writing
// files. The noise-free recording of every voltage is simulated once; each
// realisation adds the recording's noise with its own seed (AddNoise), so it
// holds the same samples as the files WriteTCT writes with that seed.
// Sample i (time t0 + i dt) is the content of bin i + 1, centred on its time.
#ifndef DRIFTKIT_SIMSET_H
#define DRIFTKIT_SIMSET_H

#include "SimRecording.h"

#include "MeasureWF.h"
#include "TH1.h"

#include <cmath>
#include <memory>
#include <vector>

namespace driftsim {

class ScanRealisations {
public:
   // magnitudes [V] of the bias; the recording's polarity gives the sign
   ScanRealisations(const Diode &d, const Recording &r, const std::vector<double> &magnitudes, double t0_ns = -5,
                    double dt_ns = 0.1, int n = 500)
       : d_(d), t0_(t0_ns), dt_(dt_ns), n_(n), U_(magnitudes)
   {
      Diode quiet = d;
      quiet.noise = 0;
      for (double U : magnitudes)
         clean_.push_back(Record(quiet, r, U, t0_ns, dt_ns, n));
      for (double &U : U_)
         U = r.polarity < 0 ? -std::fabs(U) : std::fabs(U);
   }
   // The set of realisation `seed`, noise of rms `noise` [V] (negative: the diode's).
   std::unique_ptr<MeasureWF> Set(unsigned seed, double noise = -1) const
   {
      Diode d = d_;
      d.seed = seed;
      if (noise >= 0)
         d.noise = noise;
      const Bool_t dir = TH1::AddDirectoryStatus();
      TH1::AddDirectory(kFALSE);
      auto set = std::make_unique<MeasureWF>((int)U_.size());
      TH1F h("dk_sim", "", n_, t0_ - 0.5 * dt_, t0_ + (n_ - 0.5) * dt_);
      for (size_t k = 0; k < U_.size(); k++) {
         std::vector<double> s = clean_[k];
         AddNoise(d, U_[k], s);
         for (int i = 0; i < n_; i++)
            h.SetBinContent(i + 1, s[i]);
         set->AddHisto((int)k, (float)U_[k], &h);
      }
      TH1::AddDirectory(dir);
      set->SetTemperatures((float)d_.temperature_C);
      return set;
   }
   const std::vector<double> &Bias() const { return U_; }

private:
   Diode d_;
   double t0_, dt_;
   int n_;
   std::vector<double> U_;
   std::vector<std::vector<double>> clean_;
};

} // namespace driftsim

#endif

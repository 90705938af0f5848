// Steps shared by the pulse-shape analyses of MeasureWF (internal header):
// the default electronics model, the check of a voltage-index range, and fits
// of waveform contents.
#ifndef DRIFTKIT_ANALYSISSTEPS_H
#define DRIFTKIT_ANALYSISSTEPS_H

#include "Elec.h"
#include "MeasureWF.h"
#include "Say.h"

#include "Scratch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dkana {

// The default electronics model; only its inverse preamplifier (time constant
// Cp Rp = CAP x 50 Ohm) is used by the analyses.
inline Elec DefaultElectronics(Double_t cap)
{
   return Elec(cap, 50, 1e-7, 1e-12, 200, 200, 1e-12, 200, 200, 25e-9, 0);
}

// start ... end must be slots of the set; end = start-1 is an empty range.
inline bool ValidRange(MeasureWF *m, Int_t start, Int_t end, const char *who)
{
   if (start < 0 || end >= m->GetEntries() || end < start - 1) {
      dksay::Problem("%s: voltage indices %d ... %d are outside the set (0 ... %d)\n", who, start, end, m->GetEntries() - 1);
      return false;
   }
   return true;
}

using dkscratch::FitWave;
using dkscratch::HasRealErrors;

} // namespace dkana

#endif

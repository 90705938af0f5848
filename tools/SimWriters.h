// The simulator's text writers (internal header): one TCT file or one set of
// numbered files of a scan, whatever model makes the pulses. `bias(U)` is the
// voltage written for the scan voltage U [V], `pulse(U)` its samples [V] on
// the scan's time base, `describe(f)` the free text after the samples.
#ifndef DRIFTKIT_SIMWRITERS_H
#define DRIFTKIT_SIMWRITERS_H

#include "DriftSim.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace driftsim {
namespace detail {

using Bias = std::function<double(double)>;
using PulseOf = std::function<std::vector<double>(double)>;
using Describe = std::function<void(FILE *)>;

bool WriteTCTText(const std::string &path, const Diode &d, const Scan &s, const Bias &bias, const PulseOf &pulse,
                  const Describe &describe);
bool WriteNumberedText(const std::string &stem, const Diode &d, const Scan &s, const Bias &bias, const PulseOf &pulse,
                       const Describe &describe);

} // namespace detail
} // namespace driftsim

#endif

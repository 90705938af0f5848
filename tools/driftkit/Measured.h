// driftkit: the library's measurements (value, 1-sigma uncertainty, status,
// reason, method) as the program's results (internal header; included only
// where the library's measurement core is called).
#ifndef DRIFTKIT_MEASURED_H
#define DRIFTKIT_MEASURED_H

#include "Cli.h"
#include "Measurement.h"

#include <vector>

namespace dkcli {

Quantity Measured(const std::string &key, const std::string &label, const dk::Measurement &m, const std::string &unit,
                  const std::string &note = "");

// A number of things (exact: no uncertainty).
Quantity Count(const std::string &key, const std::string &label, double n, const std::string &note = "");
// A choice of the analysis or of the measurement (a window, a set point): no
// measurement, so no uncertainty; `what` says whose choice it is.
Quantity Setting(const std::string &key, const std::string &label, double v, const std::string &unit,
                 const std::string &what, const std::string &note = "");
// The mean of readings the file gives, their spread as the uncertainty (the
// sample standard deviation); null when there is one reading or they do not vary.
Quantity Reading(const std::string &key, const std::string &label, const std::vector<double> &readings,
                 const std::string &unit, const std::string &note = "");

} // namespace dkcli

#endif

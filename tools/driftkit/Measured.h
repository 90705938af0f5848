// driftkit: the library's measurements (value, 1-sigma uncertainty, status,
// reason, method) as the program's results (internal header; included only
// where the library's measurement core is called).
#ifndef DRIFTKIT_MEASURED_H
#define DRIFTKIT_MEASURED_H

#include "Cli.h"
#include "Measurement.h"

namespace dkcli {

Quantity Measured(const std::string &key, const std::string &label, const dk::Measurement &m, const std::string &unit,
                  const std::string &note = "");

} // namespace dkcli

#endif

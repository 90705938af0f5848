// A measured quantity with its 1-sigma uncertainty and a verdict (internal
// header). Every fitted or derived result of the analyses is one of these, so
// that the program, the interpreter and Python read the same four things:
//
//   status ok            value +- uncertainty is the result
//          below, above  the data only bound the quantity: value is the limit
//                        (e.g. "depleted at every measured voltage (Vfd below 20 V)")
//          undetermined  value is NaN; reason says why
//   method               how the value and its uncertainty were obtained
#ifndef DRIFTKIT_MEASUREMENT_H
#define DRIFTKIT_MEASUREMENT_H

#include <limits>
#include <string>

namespace dk {

// What the data say of a measured quantity: a value with its error (ok), only a
// bound (below, above: value is the limit) or nothing (undetermined).
enum class MeasureStatus { ok, below, above, undetermined };

// "ok", "below", "above", "undetermined"
const char *StatusName(MeasureStatus s);

struct Measurement {
   double value = std::numeric_limits<double>::quiet_NaN();
   double uncertainty = std::numeric_limits<double>::quiet_NaN(); // 1 sigma, same unit as value
   MeasureStatus status = MeasureStatus::undetermined;
   std::string reason; // why the status is not ok (empty when ok)
   std::string method; // how value and uncertainty were obtained

   bool Ok() const { return status == MeasureStatus::ok; }

   static Measurement Of(double value, double uncertainty, std::string method);
   static Measurement Limit(MeasureStatus s, double limit, std::string reason, std::string method);
   static Measurement Undetermined(std::string reason, std::string method);
};

// "1.234 +- 0.056", "above 300", "below 20", "undetermined: <reason>"; the
// numbers with the printf format fmt.
std::string Describe(const Measurement &m, const char *fmt = "%.4g");

} // namespace dk

#endif

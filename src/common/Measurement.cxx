/*
 * Builds measurement results and puts them into words. The factories start from a default
 * Measurement, NaN numbers and undetermined status, and set only the fields their verdict needs;
 * Describe later picks its wording from that status.
 */
#include "Measurement.h"

#include <cstdio>
#include <utility>

namespace dk {

const char *StatusName(MeasureStatus s)
{
   switch (s) {
   case MeasureStatus::ok: return "ok";
   case MeasureStatus::below: return "below";
   case MeasureStatus::above: return "above";
   case MeasureStatus::undetermined: break;
   }
   // Reached by undetermined and by a value outside the enumerators, so the result is never null.
   return "undetermined";
}

Measurement Measurement::Of(double value, double uncertainty, std::string method)
{
   Measurement m;
   m.value = value;
   m.uncertainty = uncertainty;
   m.status = MeasureStatus::ok;
   m.method = std::move(method);
   return m;
}

Measurement Measurement::Limit(MeasureStatus s, double limit, std::string reason, std::string method)
{
   // The status is stored unchecked: callers must pass below or above. The uncertainty stays NaN.
   Measurement m;
   m.value = limit;
   m.status = s;
   m.reason = std::move(reason);
   m.method = std::move(method);
   return m;
}

Measurement Measurement::Undetermined(std::string reason, std::string method)
{
   Measurement m;
   m.reason = std::move(reason);
   m.method = std::move(method);
   return m;
}

std::string Describe(const Measurement &m, const char *fmt)
{
   // Each number is cut at 63 characters; fmt must take exactly one double.
   char a[64], b[64];
   snprintf(a, sizeof a, fmt, m.value);
   snprintf(b, sizeof b, fmt, m.uncertainty);
   switch (m.status) {
   case MeasureStatus::ok: return std::string(a) + " +- " + b;
   case MeasureStatus::below: return std::string("below ") + a;
   case MeasureStatus::above: return std::string("above ") + a;
   case MeasureStatus::undetermined: break;
   }
   return "undetermined: " + m.reason;
}

} // namespace dk

/*
 * Builds the Quantity records that the program reports, each with a key, label, value, unit and
 * note. One builder carries over a dk::Measurement with its uncertainty, verdict, reason and
 * method; the others start from plain numbers and write the kind and the method text themselves.
 * Of those, only the mean of varying readings gets an uncertainty. The builders share no state, so
 * they can be called in any order.
 */
#include "Measured.h"

#include <cmath>
#include <numeric>

namespace dkcli {

Quantity Measured(const std::string &key, const std::string &label, const dk::Measurement &m, const std::string &unit,
                  const std::string &note)
{
   Quantity q{key, label, m.value, unit, note};
   q.uncertainty = m.uncertainty;
   q.status = m.status == dk::MeasureStatus::ok      ? Verdict::ok
              : m.status == dk::MeasureStatus::below ? Verdict::below
              : m.status == dk::MeasureStatus::above ? Verdict::above
                                              : Verdict::undetermined;
   q.reason = m.reason;
   q.method = m.method;
   // Whatever number m holds is replaced by NaN here, while the limits (below and above) keep
   // theirs.
   if (q.status == Verdict::undetermined)
      q.value = kNaN;
   return q;
}

Quantity Count(const std::string &key, const std::string &label, double n, const std::string &note)
{
   Quantity q{key, label, n, "", note};
   q.kind = "count";
   q.method = "a count: exact";
   return q;
}

Quantity Setting(const std::string &key, const std::string &label, double v, const std::string &unit,
                 const std::string &what, const std::string &note)
{
   Quantity q{key, label, v, unit, note};
   q.kind = "setting";
   q.method = what + ": a setting, not a measurement (no uncertainty)";
   return q;
}

Quantity Reading(const std::string &key, const std::string &label, const std::vector<double> &readings,
                 const std::string &unit, const std::string &note)
{
   const size_t n = readings.size();
   const double mean = n ? std::accumulate(readings.begin(), readings.end(), 0.0) / n : kNaN;
   Quantity q{key, label, mean, unit, note};
   q.kind = "reading";
   double ss = 0;
   for (double x : readings)
      ss += (x - mean) * (x - mean);
   // With fewer than two readings, or a zero sum of squares, the uncertainty keeps its default,
   // and n - 1 is never zero here. Readings of 20, 21 and 22 give the mean 21, ss = 2 and sqrt(2 /
   // 2) = 1.
   if (n >= 2 && ss > 0) {
      q.uncertainty = std::sqrt(ss / (n - 1));
      q.method = "mean of the file's " + std::to_string(n) + " readings; uncertainty: their standard deviation (the "
                 "spread over the measurement, not the instrument's accuracy)";
   } else {
      q.method = n >= 2 ? "mean of the file's " + std::to_string(n) +
                              " readings, which do not vary; the file gives no instrument's accuracy (no uncertainty)"
                        : "the file's reading; the file gives no instrument's accuracy (no uncertainty)";
   }
   return q;
}

} // namespace dkcli

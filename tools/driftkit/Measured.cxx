#include "Measured.h"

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
   if (q.status == Verdict::undetermined)
      q.value = kNaN;
   return q;
}

} // namespace dkcli

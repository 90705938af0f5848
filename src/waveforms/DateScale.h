// Dates of the measurements (internal header): the six numbers day, month,
// year, hour, minute, second of a waveform set, their check, the days before a
// month and the elapsed time between two dates in double precision.
#ifndef DRIFTKIT_DATESCALE_H
#define DRIFTKIT_DATESCALE_H

#include "Rtypes.h"

#include <cmath>

namespace dkdate {

// A date whose six numbers are finite and within the integer range, so that
// they convert to Int_t without undefined behaviour.
inline bool Valid(const Float_t *d)
{
   for (int i = 0; i < 6; i++)
      if (!std::isfinite(d[i]) || d[i] >= 2147483648.f || d[i] < -2147483648.f)
         return false;
   return true;
}

// Days before the first of each month in a year of 365 days.
constexpr Int_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Days before the first of month m (1 = January) on the measurement-time scale:
// a year divisible by 4 has its leap day from March on; a month outside 1..12
// has no days before it.
inline Int_t DaysBeforeMonth(Int_t m, Int_t year)
{
   if (m < 1 || m > 12)
      return 0;
   return kDaysBefore[m - 1] + ((year % 4 == 0 && m >= 3) ? 1 : 0);
}

// Seconds since year 0 on the measurement-time scale (a year is 365 days, the
// leap days of earlier years are not counted), in double precision.
inline Double_t ScaleSeconds(const Float_t *d)
{
   const Int_t m = (Int_t)d[1], y = (Int_t)d[2];
   return d[2] * 3.1536e7 + DaysBeforeMonth(m, y) * 8.64e4 + d[0] * 8.64e4 + d[3] * 3.6e3 + d[4] * 60. + d[5];
}

// Days since 1 January of year 0 in the Gregorian calendar, every leap day
// counted; a month outside 1..12 counts as January.
inline Double_t CivilDays(const Float_t *d)
{
   const long long y = (long long)d[2];
   Int_t m = (Int_t)d[1];
   if (m < 1 || m > 12)
      m = 1;
   auto floordiv = [](long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
   // leap years among 0 ... y-1 (negative for years before 0)
   const long long leapsBefore = floordiv(y + 3, 4) - floordiv(y + 99, 100) + floordiv(y + 399, 400);
   const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
   const long long days = 365 * y + leapsBefore + kDaysBefore[m - 1] + ((leap && m >= 3) ? 1 : 0);
   return (Double_t)days + d[0];
}

// Hours from date a to date b (both valid), in double precision.
inline Double_t ElapsedHours(const Float_t *a, const Float_t *b)
{
   const Double_t days = CivilDays(b) - CivilDays(a);
   return days * 24. + ((Double_t)b[3] - a[3]) + ((Double_t)b[4] - a[4]) / 60. + ((Double_t)b[5] - a[5]) / 3600.;
}

} // namespace dkdate

#endif

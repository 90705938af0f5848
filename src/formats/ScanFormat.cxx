// The forms of the scan file.
#include "ScanFormat.h"
#include "RecordFormat.h"
#include "TCTFile.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace dkfmt {
namespace scan {

namespace {
bool Count(double v)
{
   return std::isfinite(v) && v == std::floor(v) && v >= 1;
}
} // namespace

bool IsTypeCode(double t)
{
   return t == 11 || t == 22 || t == 33 || t == 51;
}

int FormOf(const std::string &h)
{
   // text: 17 numbers, the type code first (a TCT file starts with its six date
   // numbers on one line instead)
   tct::Header tctHeader;
   if (!tct::ParseHeaderLines(h, tctHeader)) {
      std::vector<double> v;
      const char *s = h.c_str();
      while (v.size() < 17) {
         char *end = nullptr;
         const double x = std::strtod(s, &end);
         if (end == s || !(*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r'))
            break;
         v.push_back(x);
         s = end;
      }
      if (v.size() == 17 && IsTypeCode(v[0]) && Count(v[kNxWord]) && Count(v[kNyWord]) && Count(v[kNzWord]))
         return 0;
   }
   for (int big = 1; big >= 0; big--) {
      double t, n[3];
      if (record::WordAt(h, kTypeWord, big, t) && IsTypeCode(t) && record::WordAt(h, kNxWord, big, n[0]) &&
          record::WordAt(h, kNyWord, big, n[1]) && record::WordAt(h, kNzWord, big, n[2]) && Count(n[0]) &&
          Count(n[1]) && Count(n[2]))
         return big ? 1 : 2;
   }
   return -1;
}

} // namespace scan
} // namespace dkfmt

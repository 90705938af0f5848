// The layouts of the multi-event record's header and the test of which fit a file.
#include "RecordFormat.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace dkfmt {
namespace record {

int TypeOfHeaderBytes(long long bytes)
{
   switch (bytes) {
   case 44:
      return 0;
   case 16:
      return 1;
   case 120:
      return 3;
   case 3000:
      return 4;
   default:
      return 2;
   }
}

float Word(const unsigned char *h, int n, bool big)
{
   const unsigned char *p = h + 4 * n;
   const uint32_t u = big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                          : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
   float f;
   std::memcpy(&f, &u, 4);
   return f;
}

bool WordAt(const std::string &head, size_t n, bool big, double &v)
{
   if (4 * n + 4 > head.size())
      return false;
   v = Word(reinterpret_cast<const unsigned char *>(head.data()), (int)n, big);
   return std::isfinite(v);
}

namespace {
bool IsWhole(double v)
{
   return std::isfinite(v) && v == std::floor(v);
}
} // namespace

int Channels(const std::string &head, int type)
{
   double ch = 1;
   if (type == 3 && WordAt(head, 14, false, ch) && IsWhole(ch) && ch >= 1 && ch <= kMaxVoltages[3])
      return (int)ch;
   if (type == 4 && WordAt(head, 5, true, ch) && IsWhole(ch) && ch >= 1 && ch < 1e6)
      return (int)ch;
   return 1;
}

std::vector<int> TypesThatFit(const std::string &h, long long fileBytes, bool exact)
{
   std::vector<int> fit;
   for (int type = 0; type < kTypes; type++) {
      const bool big = BigEndian(type);
      auto W = [&](size_t n, double &v) { return WordAt(h, n, big, v); };
      auto count = [](double v) { return IsWhole(v) && v >= 1 && v < 2e9; };
      double pts = 0, dt = 0, ch = 1, events = -1, nU = 1, a = 0, b = 0;
      long long header = 0;
      bool ok = true;
      switch (type) {
      case 0:
         header = HeaderBytes(0, 1);
         ok = W(1, a) && a >= 1 && a <= 12 && W(6, dt) && W(7, pts);
         break;
      case 1:
         header = HeaderBytes(1, 1);
         ok = W(1, dt) && W(2, a) && W(3, b) && IsWhole(a) && a >= 0;
         pts = b - a;
         break;
      case 2:
         ok = W(1, a) && a >= 1 && a <= 12 && W(6, dt) && W(7, pts) && W(8, events) && W(9, nU) && count(nU) &&
              nU <= kMaxVoltages[2];
         header = ok ? HeaderBytes(2, (int)nU) : 0;
         events *= nU;
         break;
      case 3:
         header = HeaderBytes(3, 1);
         ok = W(1, a) && a >= 1 && a <= 12 && W(7, dt) && W(8, pts) && W(14, ch) && W(17, events) &&
              ch <= kMaxVoltages[3];
         dt *= 1e-9;
         break;
      case 4:
         header = HeaderBytes(4, 1);
         ok = W(1, a) && a >= 1 && a <= 12 && W(5, ch) && W(6, nU) && W(7, events) && W(10, pts) && W(12, dt) &&
              count(nU) && nU <= kMaxVoltages[4];
         dt *= 1e-9;
         events *= nU;
         break;
      }
      if (!ok || !count(pts) || !count(ch) || !(dt > 1e-15 && dt < 1e-3))
         continue;
      const long long ev = 4LL * (long long)pts * (long long)ch, data = fileBytes - header;
      if (data < ev || (exact && data % ev != 0))
         continue;
      if (exact && events >= 0 && (!count(events) || (long long)events * ev != data))
         continue; // the header counts its events: they must be the file
      fit.push_back(type);
   }
   return fit;
}

} // namespace record
} // namespace dkfmt

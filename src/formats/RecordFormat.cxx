// The layouts of the multi-event record's header and the test of which fit a file.
#include "RecordFormat.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace dkfmt {
namespace record {

// Tests which of the header layouts can describe a file, reading single words of the header in the
// byte order of each layout. TypesThatFit takes word positions from the layout table, fetches them
// through WordAt, and keeps a type only if its values are plausible and the file size agrees.
// Several types may fit, or none, so the result is a list.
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
   // Word does no bounds check, so the last byte of word n must lie inside head: word 3 needs 16
   // bytes.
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
   const Layout &l = LayoutOf(type);
   const int word = WordOf(l, Count::Channels);
   const double most = l.voltagesAreChannels ? l.maxVoltages : 999999;
   double ch = 1;
   if (word >= 0 && WordAt(head, word, l.bigEndian, ch) && IsWhole(ch) && ch >= 1 && ch <= most)
      return (int)ch;
   // A rejected word may already have overwritten ch, hence the literal 1.
   return 1;
}

std::vector<int> TypesThatFit(const std::string &h, long long fileBytes, bool exact)
{
   std::vector<int> fit;
   for (int type = 0; type < kTypes; type++) {
      const Layout &l = LayoutOf(type);
      auto W = [&](int n, double &v) { return WordAt(h, n, l.bigEndian, v); };
      // The upper limit keeps an accepted count within int, as the cast of nU below requires.
      auto count = [](double v) { return IsWhole(v) && v >= 1 && v < 2e9; };
      // events stays -1 when the layout has no event count, which switches off the comparison at
      // the end.
      double pts = 0, dt = 0, ch = 1, events = -1, nU = 1, v = 0;
      bool ok = W(l.step, dt);
      if (l.date >= 0) // a month 1 ... 12
         ok = ok && W(l.date + 1, v) && v >= 1 && v <= 12;
      for (int k = 0; k < l.nCounts && ok; k++) {
         ok = W(l.counts[k].word, v);
         switch (l.counts[k].what) {
         case Count::Points:
            pts = v;
            break;
         case Count::Channels:
            ch = v;
            break;
         case Count::Voltages:
            nU = v;
            break;
         case Count::EventsPerVoltage:
         case Count::Events:
            events = v;
            break;
         }
      }
      if (l.first >= 0) { // points counted from the first sample's index
         ok = ok && W(l.first, v) && IsWhole(v) && v >= 0;
         // A first index of 100 and a points word of 1100 give 1000 points.
         pts -= v;
      }
      if (WordOf(l, Count::Voltages) >= 0)
         ok = ok && count(nU) && nU <= l.maxVoltages;
      if (l.voltagesAreChannels)
         ok = ok && ch <= l.maxVoltages;
      // Multiplied only after the loop, since type 2 lists the events per voltage before the
      // voltages.
      if (WordOf(l, Count::EventsPerVoltage) >= 0)
         events *= nU;
      if (l.stepInNs)
         dt *= 1e-9;
      if (!ok || !count(pts) || !count(ch) || !(dt > 1e-15 && dt < 1e-3))
         continue;
      const long long header = HeaderBytes(type, (int)nU);
      // Type 0 with 1000 points: ev is 4000, so a file of 8044 bytes has 8000 bytes of data, two
      // whole events.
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

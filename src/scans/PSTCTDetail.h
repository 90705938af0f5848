// Internal helpers shared by the PSTCT sources: formatted names without a fixed
// buffer, the channel colours and the copy of a waveform out of any directory.
#ifndef DRIFTKIT_PSTCTDETAIL_H
#define DRIFTKIT_PSTCTDETAIL_H

#include "TH1.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace dkpstct {

// printf-formatted text of any length.
inline std::string Fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string Fmt(const char *fmt, ...)
{
   char buf[256];
   va_list ap;
   va_start(ap, fmt);
   const int n = vsnprintf(buf, sizeof buf, fmt, ap);
   va_end(ap);
   if (n < 0)
      return std::string();
   if (n < (int)sizeof buf)
      return std::string(buf, n);
   std::string s(n + 1, '\0');
   va_start(ap, fmt);
   vsnprintf(&s[0], s.size(), fmt, ap);
   va_end(ap);
   s.resize(n);
   return s;
}

// Appends v as printf's "%<width>.1f" writes it, without printf's cost (the binary
// reader names every waveform this way). A float times 10 is exact in double
// precision, so rounding it to an integer (ties to even, as printf does) rounds
// v to one decimal exactly as printf does.
inline void AppendFixed1(std::string &s, float v, int width)
{
   const double d = v;
   if (!std::isfinite(d) || std::fabs(d) >= 1e14) {
      s += Fmt("%*.1f", width, d);
      return;
   }
   long long n = (long long)std::fabs(std::nearbyint(d * 10.0));
   char buf[24];
   int p = sizeof buf;
   buf[--p] = (char)('0' + n % 10);
   n /= 10;
   buf[--p] = '.';
   do {
      buf[--p] = (char)('0' + n % 10);
      n /= 10;
   } while (n);
   if (std::signbit(d))
      buf[--p] = '-';
   const int len = (int)sizeof buf - p;
   if (len < width)
      s.append(width - len, ' ');
   s.append(buf + p, len);
}

// Line colour of the waveforms of channel 0 ... 3: black, red, blue, yellow.
inline Int_t ChannelColour(Int_t ch)
{
   static const Int_t colour[4] = {1, 2, 4, 5};
   return (ch >= 0 && ch < 4) ? colour[ch] : 1;
}

// A copy of his (name, title, binning, contents, attributes) in no directory.
inline TH1F *CopyOf(const TH1F *his)
{
   TH1F *c = new TH1F();
   his->Copy(*c);
   c->SetDirectory(nullptr);
   return c;
}

} // namespace dkpstct

#endif

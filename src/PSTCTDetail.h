// Internal helpers shared by the PSTCT sources: formatted names without a fixed
// buffer, the channel colours and the copy of a waveform out of any directory.
#ifndef DRIFTKIT_PSTCTDETAIL_H
#define DRIFTKIT_PSTCTDETAIL_H

#include "TH1.h"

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

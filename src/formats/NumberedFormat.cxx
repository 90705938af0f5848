// The header of the numbered single-waveform files.
#include "NumberedFormat.h"

#include <algorithm>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace dkfmt {
namespace numbered {

// Reads the keyed header of a numbered waveform file and finds which files of a series exist on
// disk. ParseHeader cuts the text at BEGIN, splits it at white space and matches key tokens with
// the value after them. Count climbs from 1 and stops at the first gap, whereas Present scans the
// directory and sees past gaps; Missing turns its sorted list into the absent numbers.
bool ParseHeader(const std::string &text, Header &h)
{
   const size_t begin = text.find("BEGIN");
   h.hasBegin = begin != std::string::npos;
   h.text = text.substr(0, h.hasBegin ? begin : text.size());
   std::vector<std::string> tok;
   for (size_t p = 0; p < h.text.size();) {
      while (p < h.text.size() && std::isspace((unsigned char)h.text[p]))
         p++;
      const size_t s = p;
      while (p < h.text.size() && !std::isspace((unsigned char)h.text[p]))
         p++;
      if (p > s)
         tok.push_back(h.text.substr(s, p - s));
   }
   // Fails when token i is absent or does not begin with a number; trailing characters are
   // ignored, so "100V" gives 100.
   auto num = [&](size_t i, double &v) {
      if (i >= tok.size())
         return false;
      char *end = nullptr;
      v = std::strtod(tok[i].c_str(), &end);
      return end != tok[i].c_str();
   };
   // The bound guarantees tok[i + 1]; num itself checks that tok[i + 2] exists.
   for (size_t i = 0; i + 1 < tok.size(); i++) {
      double v;
      if (tok[i] == ":start") {
         h.date = tok[i + 1];
      } else if (tok[i] == ":Bias" && tok[i + 1] == "Volatge:" && num(i + 2, v)) {
         h.voltage = v;
         h.hasVoltage = true;
      } else if (tok[i] == ":Points" && num(i + 1, v)) {
         h.points = (long long)v;
         h.hasPoints = true;
      } else if (tok[i] == ":Detla" && tok[i + 1] == "t[ns]" && num(i + 2, v)) {
         // A step below 1e-6 is taken as seconds: 2e-10 becomes 0.2 ns, while 0.2 stays as it is.
         h.period_ns = v < 1e-6 ? v * 1e9 : v;
         h.hasPeriod = true;
      } else if (tok[i] == ":desired" && tok[i + 1] == "temperature[C]" && num(i + 2, v)) {
         h.temperature = v;
      }
   }
   // the time of the first sample, from the first line after BEGIN
   if (h.hasBegin) {
      // Skips the five letters of BEGIN; strtod then passes over the line break by itself.
      const char *s = text.c_str() + begin + 5;
      char *end = nullptr;
      const double t = std::strtod(s, &end);
      if (end != s) {
         h.firstTime_ns = std::fabs(t) < 1e-3 ? t * 1e9 : t; // times written in s
         h.hasFirstTime = true;
      }
   }
   return h.hasBegin;
}

int Count(const std::string &stem, long long *bytes)
{
   int n = 0;
   long long total = 0;
   struct stat st;
   // With files 1, 2 and 4 the loop ends at 3 and n is 2.
   while (n < 100000 && stat((stem + std::to_string(n + 1) + ".txt").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      total += st.st_size;
      n++;
   }
   if (bytes)
      *bytes = total;
   return n;
}

std::string StemOf(const std::string &name)
{
   if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".txt") != 0)
      return "";
   const size_t dot = name.size() - 4;
   size_t d = dot;
   // Walks back over the digits: for "run12.txt" dot is 5, d stops at 3 and the stem is "run".
   while (d > 0 && std::isdigit((unsigned char)name[d - 1]))
      d--;
   const std::string stem = name.substr(0, d);
   if (d < dot && Count(stem) >= 1)
      return stem;
   return "";
}

std::vector<int> Present(const std::string &stem)
{
   std::vector<int> found;
   const size_t slash = stem.find_last_of('/');
   const std::string dir = slash == std::string::npos ? "." : stem.substr(0, slash + 1);
   const std::string base = slash == std::string::npos ? stem : stem.substr(slash + 1);
   DIR *d = opendir(dir.c_str());
   if (!d)
      return found;
   while (const dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() <= base.size() + 4 || name.compare(0, base.size(), base) != 0 ||
          name.compare(name.size() - 4, 4, ".txt") != 0)
         continue;
      const std::string digits = name.substr(base.size(), name.size() - 4 - base.size());
      // A leading zero is refused because the number alone could not rebuild that name, and "01"
      // would list 1 twice. Six digits at most keep atoi within int.
      if (digits.empty() || digits.size() > 6 || digits[0] == '0' ||
          !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit((unsigned char)c); }))
         continue;
      struct stat st;
      if (stat((stem + digits + ".txt").c_str(), &st) == 0 && S_ISREG(st.st_mode))
         found.push_back(std::atoi(digits.c_str()));
   }
   closedir(d);
   std::sort(found.begin(), found.end());
   return found;
}

std::vector<int> Missing(const std::vector<int> &present)
{
   std::vector<int> gone;
   int next = 1;
   for (int k : present) {
      // Needs ascending input: for 1, 2, 5 it adds 3 and 4, then next becomes 6.
      for (; next < k; next++)
         gone.push_back(next);
      next = k + 1;
   }
   return gone;
}

} // namespace numbered
} // namespace dkfmt

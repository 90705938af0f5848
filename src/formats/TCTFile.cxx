// A bounded look at a TCT file: header lines, free text, blocks.
#include "TCTFile.h"
#include "FileOpen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace dkfmt {
namespace tct {

namespace {

// Bytes read from each end of the file; a file up to twice this is read whole.
constexpr size_t kLookBytes = 1 << 16;

// The line starting at p without its end of line; p moves past it.
std::string NextLine(const std::string &t, size_t &p)
{
   const size_t e = t.find('\n', p);
   std::string line = t.substr(p, e == std::string::npos ? std::string::npos : e - p);
   p = e == std::string::npos ? t.size() : e + 1;
   if (!line.empty() && line.back() == '\r')
      line.pop_back();
   return line;
}

// The numbers of a line; false when something else stands in it.
bool Numbers(const std::string &line, std::vector<double> &out, size_t maxCount = (size_t)-1)
{
   out.clear();
   const char *s = line.c_str();
   while (*s) {
      while (*s == ' ' || *s == '\t')
         s++;
      if (!*s)
         break;
      char *end = nullptr;
      const double v = std::strtod(s, &end);
      if (end == s || (*end && *end != ' ' && *end != '\t'))
         return false;
      out.push_back(v);
      if (out.size() > maxCount)
         return false;
      s = end;
   }
   return true;
}

bool IsWhole(double v)
{
   return std::isfinite(v) && v == std::floor(v);
}

// A data row starts with a digit, a sign or a point.
bool RowStart(const std::string &line)
{
   const char c = line.empty() ? 0 : line[0];
   return std::isdigit((unsigned char)c) || c == '-' || c == '+' || c == '.';
}

} // namespace

bool ParseHeaderLines(const std::string &text, Header &h, size_t *headBytes)
{
   size_t p = 0;
   std::vector<double> v;
   if (!Numbers(NextLine(text, p), v, 6) || v.size() != 6)
      return false;
   std::copy(v.begin(), v.end(), h.date);
   if (!Numbers(NextLine(text, p), v, 2) || v.size() != 2)
      return false;
   h.line2[0] = v[0];
   h.line2[1] = v[1];
   if (!Numbers(NextLine(text, p), v, 4) || v.size() != 4 || !IsWhole(v[2]) || !IsWhole(v[3]) || v[2] < 1 || v[3] < 1 ||
       v[2] > 1e12 || v[3] > 1e9)
      return false;
   h.t0 = v[0];
   h.dt = v[1];
   h.P = (long long)v[2];
   h.N = (long long)v[3];
   std::vector<double> *lists[3] = {&h.temps, &h.volts, &h.currents};
   h.lists = false;
   for (auto *l : lists) {
      if (p >= text.size() || !Numbers(NextLine(text, p), *l) || (long long)l->size() != h.N)
         return true; // lines 1 to 3 stand; the reader reports the rest
   }
   h.lists = true;
   if (headBytes)
      *headBytes = p;
   return true;
}

bool LookAt(const std::string &path, Look &look, std::string &why)
{
   look = Look();
   Opened o = OpenRegular(path.c_str(), "rb");
   if (!o.file) {
      why = o.Why();
      return false;
   }
   look.size = o.size;
   const bool whole = (size_t)o.size <= 2 * kLookBytes;
   std::string head(whole ? (size_t)o.size : kLookBytes, '\0'), tail;
   head.resize(fread(&head[0], 1, head.size(), o.file));
   if (!whole && fseeko(o.file, o.size - (off_t)kLookBytes, SEEK_SET) == 0) {
      tail.resize(kLookBytes);
      tail.resize(fread(&tail[0], 1, tail.size(), o.file));
   }
   fclose(o.file);
   Header &h = look.header;
   size_t body = 0;
   if (!ParseHeaderLines(head, h, &body)) {
      why = "the first three lines are not the date, frequency and time-base lines";
      return false;
   }
   if (!h.lists)
      return true;
   if (whole) {
      // rows counted by their first character (the reader checks them), then the free text
      size_t p = body, before = body;
      long long rows = 0;
      while (p < head.size()) {
         before = p;
         if (!RowStart(NextLine(head, p))) {
            p = before;
            break;
         }
         rows++;
         before = p;
      }
      look.blocks = (double)rows / h.P;
      look.rows = rows;
      look.freeText = head.substr(std::min(before, head.size()));
      return true;
   }
   // large file: the free text is what follows the last line of N numbers in the
   // last bytes; the blocks come from the mean size of the first rows
   {
      size_t start = tail.find('\n');
      start = start == std::string::npos ? tail.size() : start + 1; // the first whole line
      size_t p = start, after = start;
      std::vector<double> v;
      while (p < tail.size()) {
         const std::string line = NextLine(tail, p);
         if (RowStart(line) && Numbers(line, v) && (long long)v.size() == h.N)
            after = p;
      }
      look.freeText = tail.substr(after);
   }
   size_t p = body;
   long long rows = 0;
   while (rows < h.P) {
      const size_t e = head.find('\n', p);
      if (e == std::string::npos)
         break;
      p = e + 1;
      rows++;
   }
   if (rows > 0) {
      const double perRow = double(p - body) / rows;
      const double data = double(look.size) - body - look.freeText.size();
      look.blocks = data / (perRow * h.P);
   }
   return true;
}

int Sureness(const Look &look, bool multi)
{
   const Header &h = look.header;
   if (!h.lists)
      return multi ? 0 : 1; // a TCT header; the reader will tell what is wrong after it
   const double nch = h.line2[0];
   const bool whole = IsWhole(nch) && nch >= 2;
   // one block of P rows is a single-channel file, Nch blocks a multi-channel one
   bool channels, single;
   if (look.rows >= 0) {
      channels = whole && look.rows == (long long)nch * h.P;
      single = look.rows == h.P;
   } else {
      // estimated: the nearer count (by ratio) wins
      channels = whole && look.blocks > 0 && std::fabs(std::log(look.blocks / nch)) < std::fabs(std::log(look.blocks));
      single = !channels && look.blocks > 0 && std::fabs(std::log(look.blocks)) < 0.35;
   }
   if (multi)
      return channels ? 2 : 0;
   return single ? 2 : channels ? 0 : 1;
}

} // namespace tct
} // namespace dkfmt

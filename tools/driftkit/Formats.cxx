// driftkit: the table of file kinds and their detectors.
//
// A kind is one row of Kinds(): its name for --format, a detector that says
// how sure it is that an input is of its kind, and the analysis of that kind.
// Adding a kind is one detector, one analysis function and one row here.
#include "Cli.h"
#include "Formats.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace dkcli {

namespace {

// Cursor over the lines and numbers of a text.
struct Lines {
   const std::string &t;
   size_t p = 0;
   explicit Lines(const std::string &text) : t(text) {}
   bool AtEnd() const { return p >= t.size(); }
   // The next line without its end of line.
   std::string Next()
   {
      const size_t e = t.find('\n', p);
      std::string line = t.substr(p, e == std::string::npos ? std::string::npos : e - p);
      p = e == std::string::npos ? t.size() : e + 1;
      if (!line.empty() && line.back() == '\r')
         line.pop_back();
      return line;
   }
};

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

int DetectTctLayout(const Input &in, bool multi)
{
   if (in.path.empty())
      return 0;
   TctHeader h;
   if (!ParseTctHeader(in.head, h, false))
      return 0;
   // one block of P rows is a single-channel file, Nch blocks a multi-channel one
   const std::string *text = in.Text();
   if (!text || !ParseTctHeader(*text, h, true))
      return multi ? 0 : 1; // a TCT header; the reader will tell what is wrong after it
   const bool channels = IsWhole(h.line2[0]) && h.line2[0] >= 2 && h.rows == (long long)h.line2[0] * h.P;
   if (multi)
      return channels ? 2 : 0;
   if (h.rows == h.P)
      return 2;
   return channels ? 0 : 1;
}

int DetectTct(const Input &in)
{
   return DetectTctLayout(in, false);
}

int DetectTctMulti(const Input &in)
{
   return DetectTctLayout(in, true);
}

int DetectNumbered(const Input &in)
{
   if (in.stem.empty())
      return 0;
   NumberedHeader h;
   ParseNumberedHeader(in.head, h);
   return h.hasBegin || h.hasPoints ? 2 : 1;
}

// The 4-byte word n of a binary header as a float, in big- or little-endian order.
bool Word(const std::string &b, size_t n, bool big, double &v)
{
   if (4 * n + 4 > b.size())
      return false;
   unsigned char c[4];
   for (int k = 0; k < 4; k++)
      c[k] = (unsigned char)b[4 * n + (big ? 3 - k : k)];
   float f;
   std::memcpy(&f, c, 4);
   v = f;
   return std::isfinite(v);
}

bool ScanType(double t)
{
   return t == 11 || t == 22 || t == 33 || t == 51;
}

int DetectScan(const Input &in)
{
   return in.path.empty() || ScanFileForm(in) < 0 ? 0 : 2;
}

int DetectRecord(const Input &in)
{
   if (in.path.empty())
      return 0;
   const int given = in.recordType;
   if (given >= 0) { // the header type given: its header must make sense, a whole event follow it
      const std::vector<int> fit = RecordTypesThatFit(in, false);
      return std::find(fit.begin(), fit.end(), given) != fit.end() ? 2 : 0;
   }
   return RecordTypesThatFit(in, true).size() == 1 ? 2 : 0;
}

} // namespace

int ScanFileForm(const Input &in)
{
   const std::string &h = in.head;
   // text: the type code, then date, abstime and the three grid lines (a TCT file
   // starts with its six date numbers on one line instead)
   TctHeader tct;
   if (!ParseTctHeader(h, tct, false)) {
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
      if (v.size() == 17 && ScanType(v[0]) && IsWhole(v[10]) && IsWhole(v[13]) && IsWhole(v[16]) && v[10] >= 1 &&
          v[13] >= 1 && v[16] >= 1)
         return 0;
   }
   // binary: the type code as a float in word 0, whole grid counts in words 10, 13, 16
   for (int big = 1; big >= 0; big--) {
      double t, n[3];
      if (Word(h, 0, big, t) && ScanType(t) && Word(h, 10, big, n[0]) && Word(h, 13, big, n[1]) &&
          Word(h, 16, big, n[2]) && IsWhole(n[0]) && IsWhole(n[1]) && IsWhole(n[2]) && n[0] >= 1 && n[1] >= 1 &&
          n[2] >= 1)
         return big ? 1 : 2;
   }
   return -1;
}

int RecordChannels(const Input &in, int type)
{
   double ch = 1;
   if (type == 3 && Word(in.head, 14, false, ch) && IsWhole(ch) && ch >= 1 && ch <= 4)
      return (int)ch;
   if (type == 4 && Word(in.head, 5, true, ch) && IsWhole(ch) && ch >= 1 && ch < 1e6)
      return (int)ch;
   return 1;
}

std::vector<int> RecordTypesThatFit(const Input &in, bool exact)
{
   std::vector<int> fit;
   const std::string &h = in.head;
   for (int type = 0; type <= 4; type++) {
      const bool big = type != 3;
      auto W = [&](size_t n, double &v) { return Word(h, n, big, v); };
      auto count = [](double v) { return IsWhole(v) && v >= 1 && v < 2e9; };
      double pts = 0, dt = 0, ch = 1, events = -1, nU = 1, a = 0, b = 0;
      long long header = 0;
      bool ok = true;
      switch (type) {
      case 0: // date[5], t0, dt [s], points, U, I, T
         header = 44;
         ok = W(1, a) && a >= 1 && a <= 12 && W(6, dt) && W(7, pts);
         break;
      case 1: // t0 - dt*first, dt [s], first, first + points
         header = 16;
         ok = W(1, dt) && W(2, a) && W(3, b) && IsWhole(a) && a >= 0;
         pts = b - a;
         break;
      case 2: // date[5], t0, dt [s], points, events per voltage, nU, then U, I, T per voltage
         ok = W(1, a) && a >= 1 && a <= 12 && W(6, dt) && W(7, pts) && W(8, events) && W(9, nU) && count(nU) &&
              nU <= 266;
         header = ok ? 40 + 12 * (long long)nU : 0;
         events *= nU;
         break;
      case 3: // little-endian: date[5], -, t0, dt [ns], points, ..., channels (14), events (17)
         header = 120;
         ok = W(1, a) && a >= 1 && a <= 12 && W(7, dt) && W(8, pts) && W(14, ch) && W(17, events) && ch <= 4;
         dt *= 1e-9;
         break;
      case 4: // date[5], channels, nU, events per voltage, -, -, points, t0, dt [ns]
         header = 3000;
         ok = W(1, a) && a >= 1 && a <= 12 && W(5, ch) && W(6, nU) && W(7, events) && W(10, pts) && W(12, dt) &&
              count(nU) && nU <= 60;
         dt *= 1e-9;
         events *= nU;
         break;
      }
      // a sampling period of an oscilloscope: 1 fs ... 1 ms
      if (!ok || !count(pts) || !count(ch) || !(dt > 1e-15 && dt < 1e-3))
         continue;
      const long long ev = 4LL * (long long)pts * (long long)ch, data = in.size - header;
      if (data < ev || (exact && data % ev != 0))
         continue;
      if (exact && events >= 0 && (!count(events) || (long long)events * ev != data))
         continue; // the header counts its events: they must be the file
      fit.push_back(type);
   }
   return fit;
}

const std::string *Input::Text() const
{
   if (textState_ == 0) {
      std::string reason;
      textState_ = !path.empty() && ReadFileText(path, text_, reason) ? 1 : -1;
   }
   return textState_ > 0 ? &text_ : nullptr;
}

bool ReadFileText(const std::string &path, std::string &text, std::string &reason)
{
   std::unique_ptr<FILE, int (*)(FILE *)> f(fopen(path.c_str(), "rb"), fclose);
   if (!f) {
      reason = "cannot open " + path + ": " + strerror(errno);
      return false;
   }
   text.clear();
   char buf[1 << 16];
   size_t n;
   while ((n = fread(buf, 1, sizeof buf, f.get())) > 0)
      text.append(buf, n);
   if (ferror(f.get())) {
      reason = "cannot read " + path + ": " + strerror(errno);
      return false;
   }
   return true;
}

bool ParseTctHeader(const std::string &text, TctHeader &h, bool full)
{
   Lines L(text);
   std::vector<double> v;
   if (!Numbers(L.Next(), v, 6) || v.size() != 6)
      return false;
   for (int i = 0; i < 6; i++)
      h.date[i] = v[i];
   if (!Numbers(L.Next(), v, 2) || v.size() != 2)
      return false;
   h.line2[0] = v[0];
   h.line2[1] = v[1];
   if (!Numbers(L.Next(), v, 4) || v.size() != 4 || !IsWhole(v[2]) || !IsWhole(v[3]) || v[2] < 1 || v[3] < 1 ||
       v[2] > 1e12 || v[3] > 1e9)
      return false;
   h.t0 = v[0];
   h.dt = v[1];
   h.P = (long long)v[2];
   h.N = (long long)v[3];
   if (!full)
      return true;
   std::vector<double> *lists[3] = {&h.temps, &h.volts, &h.currents};
   for (auto *l : lists)
      if (!Numbers(L.Next(), *l) || (long long)l->size() != h.N)
         return true; // the header lines 1 to 3 stand; the reader reports the rest
   h.lists = true;
   // data rows: lines of N numbers (counted by their first character, the reader checks them)
   h.rows = 0;
   size_t before = L.p;
   while (!L.AtEnd()) {
      before = L.p;
      const std::string line = L.Next();
      const char c = line.empty() ? 0 : line[0];
      if (!(std::isdigit((unsigned char)c) || c == '-' || c == '+' || c == '.'))
         break;
      h.rows++;
      before = L.p;
   }
   h.freeText = text.substr(std::min(before, text.size()));
   return true;
}

bool ParseNumberedHeader(const std::string &text, NumberedHeader &h)
{
   const size_t begin = text.find("BEGIN");
   h.hasBegin = begin != std::string::npos;
   h.text = text.substr(0, h.hasBegin ? begin : text.size());
   // tokens of the header
   std::vector<std::string> tok;
   {
      size_t p = 0;
      while (p < h.text.size()) {
         while (p < h.text.size() && std::isspace((unsigned char)h.text[p]))
            p++;
         const size_t s = p;
         while (p < h.text.size() && !std::isspace((unsigned char)h.text[p]))
            p++;
         if (p > s)
            tok.push_back(h.text.substr(s, p - s));
      }
   }
   auto num = [&](size_t i, double &v) {
      if (i >= tok.size())
         return false;
      char *end = nullptr;
      v = std::strtod(tok[i].c_str(), &end);
      return end != tok[i].c_str();
   };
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
         h.period_ns = v < 1e-6 ? v * 1e9 : v;
         h.hasPeriod = true;
      } else if (tok[i] == ":desired" && tok[i + 1] == "temperature[C]" && num(i + 2, v)) {
         h.temperature = v;
      }
   }
   // the time of the first sample, from the first line after BEGIN
   if (h.hasBegin) {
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

int CountNumbered(const std::string &stem, long long *bytes)
{
   int n = 0;
   long long total = 0;
   struct stat st;
   while (n < 100000 && stat((stem + std::to_string(n + 1) + ".txt").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      total += st.st_size;
      n++;
   }
   if (bytes)
      *bytes = total;
   return n;
}

const std::vector<Kind> &Kinds()
{
   // Order matters only when two detectors are equally sure: the first wins.
   static const std::vector<Kind> kinds = {
       {"tct", "TCT file, single channel (one waveform per bias voltage)", DetectTct, AnalyseTCT},
       {"numbered", "numbered single-waveform files STEM1.txt, STEM2.txt, ...", DetectNumbered, AnalyseNumbered},
       {"tct-multi", "TCT file, multi-channel (a block of columns per channel)", DetectTctMulti, AnalyseTCTMulti},
       {"scan", "position-sensitive scan file (text or binary)", DetectScan, AnalyseScan},
       {"multi", "multi-event record (header type 0 ... 4; --type N or --format multi:N)", DetectRecord, AnalyseRecord},
   };
   return kinds;
}

const Kind *FindKind(const std::string &name)
{
   for (const Kind &k : Kinds())
      if (name == k.name)
         return &k;
   return nullptr;
}

bool LookAt(const std::string &arg, Input &in, std::string &reason)
{
   in = Input();
   in.arg = arg;
   struct stat st;
   std::string first; // the file whose beginning the detectors see
   if (stat(arg.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
         reason = arg + " is a directory";
         return false;
      }
      in.path = arg;
      in.size = st.st_size;
      first = arg;
      // STEM<k>.txt given: the stem of its numbered series
      const size_t dot = arg.size() >= 4 ? arg.size() - 4 : 0;
      if (arg.size() > 4 && arg.compare(dot, 4, ".txt") == 0) {
         size_t d = dot;
         while (d > 0 && std::isdigit((unsigned char)arg[d - 1]))
            d--;
         const std::string stem = arg.substr(0, d);
         if (d < dot && CountNumbered(stem) >= std::atoi(arg.substr(d, dot - d).c_str()))
            in.stem = stem;
      }
   } else if (CountNumbered(arg) > 0) {
      in.stem = arg;
      first = arg + "1.txt";
   } else {
      reason = "cannot open " + arg + ": " + strerror(ENOENT) + " (nor numbered files " + arg + "1.txt, ...)";
      return false;
   }
   if (!in.stem.empty())
      CountNumbered(in.stem, &in.size);
   std::unique_ptr<FILE, int (*)(FILE *)> f(fopen(first.c_str(), "rb"), fclose);
   if (!f) {
      reason = "cannot open " + first + ": " + strerror(errno);
      return false;
   }
   char buf[8192];
   const size_t n = fread(buf, 1, sizeof buf, f.get());
   in.head.assign(buf, n);
   return true;
}

} // namespace dkcli

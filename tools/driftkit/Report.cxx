// driftkit: the results as a table on standard output, as JSON (nlohmann/json),
// and as one self-contained HTML page with the plots embedded as PNG (base64).
// Every file is written to a temporary name beside its place and renamed into
// place when complete, so that a failed run never leaves a cut file behind.
#include "Cli.h"
#include "Output.h"

#include "DriftKitVersion.h"

#include "TBase64.h"
#include "TROOT.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dkcli {

namespace {

std::string Number(double v, const char *fmt = "%.6g")
{
   char buf[64];
   snprintf(buf, sizeof buf, fmt, v);
   return buf;
}

// The text with every byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD: free texts of measurement files may be in Latin-1 ("°C").
std::string Utf8(const std::string &s)
{
   std::string o;
   o.reserve(s.size());
   for (size_t i = 0; i < s.size();) {
      const unsigned char c = s[i];
      size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      bool ok = n > 0 && i + n <= s.size() && !(n == 2 && c < 0xC2);
      for (size_t k = 1; ok && k < n; k++)
         ok = ((unsigned char)s[i + k] >> 6) == 2;
      if (ok) {
         o.append(s, i, n);
         i += n;
      } else {
         o += "\xEF\xBF\xBD";
         i++;
      }
   }
   return o;
}

std::string Html(const std::string &text)
{
   std::string o;
   for (char c : Utf8(text)) {
      switch (c) {
      case '<':
         o += "&lt;";
         break;
      case '>':
         o += "&gt;";
         break;
      case '&':
         o += "&amp;";
         break;
      case '"':
         o += "&quot;";
         break;
      default:
         o += c;
      }
   }
   return o;
}

std::string BaseName(const std::string &p)
{
   return std::filesystem::path(p).filename().string();
}

// The number of a quantity with the digits its uncertainty allows: two
// significant digits of the uncertainty, the value to the same decimal place.
std::string WithError(double v, double e)
{
   if (!(e > 0) || !std::isfinite(e))
      return Number(v, "%.4g") + " +- " + Number(e, "%.2g");
   const int place = (int)std::floor(std::log10(e)) - 1; // decimal place of the second digit
   if (place >= 0 || place < -12)
      return Number(v, "%.4g") + " +- " + Number(e, "%.2g");
   char fmt[16];
   snprintf(fmt, sizeof fmt, "%%.%df", -place);
   return Number(v, fmt) + " +- " + Number(e, fmt);
}

// "112.3 +- 2.4 V", "below 20 V", "above 300 V", "not determined", "10" (a
// count), "0.25 ns" (a plain number).
std::string ValueText(const Quantity &q)
{
   const std::string unit = q.unit.empty() ? "" : " " + q.unit;
   switch (q.Reported()) {
   case Verdict::undetermined:
      return "not determined";
   case Verdict::below:
      return "below " + Number(q.value, "%.4g") + unit;
   case Verdict::above:
      return "above " + Number(q.value, "%.4g") + unit;
   case Verdict::ok:
      break;
   }
   if (std::isfinite(q.uncertainty))
      return WithError(q.value, q.uncertainty) + unit;
   return (q.unit.empty() ? Number(q.value, "%g") : Number(q.value, "%.4g")) + unit;
}

// The methods of a list of results, each once, in the order they first appear.
void CollectMethods(const std::vector<Quantity> &list, std::vector<std::string> &methods)
{
   for (const Quantity &q : list)
      if (!q.method.empty() && std::find(methods.begin(), methods.end(), q.method) == methods.end())
         methods.push_back(q.method);
}

// "[k]", k the 1-based place of the quantity's method in methods; "" without one.
std::string MethodMark(const Quantity &q, const std::vector<std::string> &methods)
{
   const auto it = std::find(methods.begin(), methods.end(), q.method);
   return q.method.empty() || it == methods.end() ? "" : "[" + std::to_string(it - methods.begin() + 1) + "]";
}

} // namespace

const char *VerdictName(Verdict v)
{
   switch (v) {
   case Verdict::ok:
      return "ok";
   case Verdict::below:
      return "below";
   case Verdict::above:
      return "above";
   case Verdict::undetermined:
      break;
   }
   return "undetermined";
}

Verdict Quantity::Reported() const
{
   if (!std::isfinite(value))
      return Verdict::undetermined;
   return status;
}

std::string Quantity::ReportedReason() const
{
   if (!reason.empty())
      return reason;
   if (note.rfind("not determined: ", 0) == 0)
      return note.substr(16);
   return note.empty() ? "not determined" : note;
}

void PrintTable(const Report &r, const std::string &html)
{
   std::vector<std::string> methods;
   CollectMethods(r.results, methods);
   for (const Section &s : r.sections)
      CollectMethods(s.results, methods);
   // label, value, the mark of its method, and for a status other than ok its reason
   auto line = [&](const Quantity &q, int indent, int width) {
      std::string v = ValueText(q);
      if (q.key == "voltages")
         v = Number(q.value, "%g") + " (" + q.note + ")";
      const std::string mark = MethodMark(q, methods);
      if (!mark.empty())
         v += "  " + mark;
      if (q.Reported() != Verdict::ok)
         v += "  " + q.ReportedReason();
      printf("%*s%-*s %s\n", indent, "", width, q.label.c_str(), v.c_str());
   };
   // the labels in one column, as wide as the longest
   size_t width = 26;
   for (const Quantity &q : r.results)
      width = std::max(width, q.label.size());
   for (const Section &s : r.sections)
      for (const Quantity &q : s.results)
         width = std::max(width, q.label.size() + 2);
   printf("%s: %s%s\n", r.input.c_str(), r.kindTitle.c_str(), r.detected ? "" : " (as given by --format)");
   for (const Quantity &q : r.results)
      line(q, 2, (int)width);
   for (const Section &s : r.sections) {
      printf("  %s\n", s.title.c_str());
      for (const Quantity &q : s.results)
         line(q, 4, (int)width - 2);
   }
   for (const Plot &p : r.plots)
      printf("  %-*s %s\n", (int)width, (p.name + " plot").c_str(), p.png.c_str());
   printf("  %-*s %s\n", (int)width, "report", html.c_str());
   if (!methods.empty()) {
      printf("  uncertainties are 1 sigma; how each result was obtained:\n");
      for (size_t k = 0; k < methods.size(); k++)
         printf("    [%zu] %s\n", k + 1, methods[k].c_str());
   }
}

namespace {

using json = nlohmann::ordered_json;

// non-finite numbers are not determined: null
json JsonNumber(double v)
{
   return std::isfinite(v) ? json(v) : json(nullptr);
}

json JsonPairs(const std::vector<std::pair<std::string, std::string>> &v)
{
   json o = json::object();
   for (const auto &kv : v)
      o[kv.first] = kv.second;
   return o;
}

// each result as value, uncertainty, status (a reason when not ok) and method
json JsonResults(const std::vector<Quantity> &results)
{
   json res = json::object();
   for (const Quantity &q : results) {
      const Verdict st = q.Reported();
      json e = {{"value", st == Verdict::undetermined ? json(nullptr) : JsonNumber(q.value)},
                {"uncertainty", st == Verdict::ok ? JsonNumber(q.uncertainty) : json(nullptr)},
                {"status", VerdictName(st)}};
      if (st != Verdict::ok)
         e["reason"] = q.ReportedReason();
      e["method"] = q.method;
      e["kind"] = q.kind;
      e["unit"] = q.unit;
      e["label"] = q.label;
      e["note"] = q.note;
      res[q.key] = e;
   }
   return res;
}

// results and tables of the file, or of one section of it
void JsonBody(json &o, const std::vector<Quantity> &results, const std::vector<Table> &tables)
{
   o["results"] = JsonResults(results);
   for (const Table &t : tables) {
      json rows = json::array();
      for (const std::vector<double> &row : t.rows) {
         json e = json::object();
         for (size_t c = 0; c < t.columns.size() && c < row.size(); c++)
            e[t.columns[c].key] = JsonNumber(row[c]);
         rows.push_back(e);
      }
      o[t.key] = rows;
   }
}

json JsonSections(const std::vector<Section> &sections)
{
   json secs = json::array();
   for (const Section &s : sections) {
      json o = {{"key", s.key}, {"title", s.title}};
      JsonBody(o, s.results, s.tables);
      o["notes"] = s.notes;
      secs.push_back(o);
   }
   return secs;
}

} // namespace

double DateSeconds(double day, double month, double year, double hour, double minute, double second)
{
   const double v[6] = {day, month, year, hour, minute, second};
   for (double x : v)
      if (!std::isfinite(x) || std::fabs(x) > 1e6)
         return std::numeric_limits<double>::quiet_NaN();
   struct tm t = {};
   t.tm_mday = (int)std::lround(day);
   t.tm_mon = (int)std::lround(month) - 1;
   t.tm_year = (int)std::lround(year) - 1900;
   t.tm_hour = (int)std::lround(hour);
   t.tm_min = (int)std::lround(minute);
   t.tm_sec = (int)std::lround(second);
   if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31)
      return std::numeric_limits<double>::quiet_NaN();
   return (double)timegm(&t);
}

std::string JsonDocument(const Report &r)
{
   json j = json::object();
   j["schema_version"] = kSchemaVersion;
   j["driftkit_version"] = DK_VERSION;
   j["root_version"] = gROOT->GetVersion();
   j["input"] = r.input;
   j["input_bytes"] = r.inputBytes;
   j["input_sha256"] = r.inputSha256;
   j["kind"] = r.kind;
   j["kind_title"] = r.kindTitle;
   j["kind_detected"] = r.detected;
   JsonBody(j, r.results, r.tables);
   if (!r.sections.empty())
      j["sections"] = JsonSections(r.sections);
   json plots = json::array();
   for (const Plot &p : r.plots)
      plots.push_back({{"name", p.name}, {"png", p.png}, {"caption", p.caption}});
   j["plots"] = plots;
   j["header"] = JsonPairs(r.header);
   j["date_unix_s"] = std::isfinite(r.dateSeconds) ? json(r.dateSeconds) : json(nullptr);
   j["free_text"] = r.freeText;
   j["options"] = JsonPairs(r.options);
   j["notes"] = r.notes;
   // free texts of measurement files may be in Latin-1 ("°C"): bytes that are not
   // UTF-8 become U+FFFD
   return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool WriteJson(const Report &r, const std::string &path, std::string &reason)
{
   return r.staging->Write(path, JsonDocument(r), reason);
}

namespace {

void HtmlHead(std::ostream &h, const Report &r)
{
   const std::string title = "DriftKit analysis of " + BaseName(r.input);
   h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" << Html(title)
     << "</title>\n<style>\n"
        "body{font-family:sans-serif;margin:2em auto;max-width:1000px;color:#222}\n"
        "table{border-collapse:collapse;margin:0.5em 0 1.5em}\n"
        "td,th{border:1px solid #bbb;padding:0.25em 0.6em;text-align:left;vertical-align:top}\n"
        "th{background:#eef}\ntd.num{text-align:right;font-variant-numeric:tabular-nums}\n"
        "figure{margin:1em 0 2em}\nfigure img{max-width:100%;border:1px solid #ccc}\n"
        "pre{background:#f6f6f6;padding:0.6em;overflow:auto;max-height:20em}\n"
        "</style>\n</head>\n<body>\n";
   h << "<h1>" << Html(title) << "</h1>\n<p>File <code>" << Html(r.input) << "</code>: " << Html(r.kindTitle)
     << (r.detected ? " (recognised from its content)" : " (kind given by --format)") << ".</p>\n";
}

// each result as value +- uncertainty (1 sigma), a status other than ok in
// words, and how it was obtained
void HtmlResults(std::ostream &h, const std::vector<Quantity> &list, const std::string &id)
{
   h << "<table id=\"" << Html(id)
     << "\">\n<tr><th>quantity</th><th>value (&plusmn; 1&sigma;)</th><th>status</th><th>how</th></tr>\n";
   for (const Quantity &q : list) {
      std::string v = ValueText(q), how = q.method;
      if (q.key == "voltages")
         v = Number(q.value, "%g");
      if (!q.note.empty())
         how += (how.empty() ? "" : "; ") + q.note;
      const Verdict st = q.Reported();
      const std::string status = st == Verdict::ok ? "ok" : std::string(VerdictName(st)) + ": " + q.ReportedReason();
      h << "<tr data-key=\"" << Html(q.key) << "\" data-status=\"" << VerdictName(st) << "\"><td>" << Html(q.label)
        << "</td><td class=\"num\">" << Html(v) << "</td><td>" << Html(status) << "</td><td>" << Html(how)
        << "</td></tr>\n";
   }
   h << "</table>\n";
}

void HtmlNotes(std::ostream &h, const std::vector<std::string> &list, const std::string &id)
{
   if (list.empty())
      return;
   h << "<ul id=\"" << Html(id) << "\">\n";
   for (const std::string &n : list)
      h << "<li>" << Html(n) << "</li>\n";
   h << "</ul>\n";
}

void HtmlTables(std::ostream &h, const std::vector<Table> &list, const std::string &idPrefix,
                const std::string &titlePrefix)
{
   for (const Table &t : list) {
      h << "<h2>" << Html(titlePrefix + t.title) << "</h2>\n<table id=\"" << Html(idPrefix + t.key) << "\">\n<tr>";
      for (const Table::Column &c : t.columns)
         h << "<th>" << Html(c.label) << "</th>";
      h << "</tr>\n";
      for (const std::vector<double> &row : t.rows) {
         h << "<tr>";
         for (size_t c = 0; c < t.columns.size() && c < row.size(); c++)
            h << "<td class=\"num\">" << Html(Number(row[c], t.columns[c].fmt.c_str())) << "</td>";
         h << "</tr>\n";
      }
      h << "</table>\n";
   }
}

// the plots inline as PNG data; false when a plot's file cannot be read
bool HtmlPlots(std::ostream &h, const Report &r, std::string &reason)
{
   h << "<h2>Plots</h2>\n";
   for (const Plot &p : r.plots) {
      std::ifstream f(r.staging->Current(p.png), std::ios::binary);
      const std::string png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (!f.good() && !f.eof()) {
         reason = "cannot read " + p.png;
         return false;
      }
      h << "<figure id=\"plot-" << Html(p.name) << "\"><img class=\"plot\" alt=\"" << Html(p.caption)
        << "\" src=\"data:image/png;base64," << TBase64::Encode(png.data(), (Int_t)png.size()).Data()
        << "\"><figcaption>" << Html(p.caption) << " (" << Html(BaseName(p.png)) << ")</figcaption></figure>\n";
   }
   return true;
}

void HtmlPairs(std::ostream &h, const std::vector<std::pair<std::string, std::string>> &list, const std::string &id)
{
   h << "<table id=\"" << id << "\">\n";
   for (const auto &kv : list)
      h << "<tr><th>" << Html(kv.first) << "</th><td>" << Html(kv.second) << "</td></tr>\n";
   h << "</table>\n";
}

// the file's header and free text, the options, the library's log, the end
void HtmlTail(std::ostream &h, const Report &r)
{
   h << "<h2>File header</h2>\n";
   HtmlPairs(h, r.header, "header");
   if (!r.freeText.empty())
      h << "<p>Free text of the file:</p>\n<pre id=\"free-text\">" << Html(r.freeText) << "</pre>\n";
   h << "<h2>Options</h2>\n";
   HtmlPairs(h, r.options, "options");
   if (!r.readerLog.empty())
      h << "<details><summary>What the library printed while reading and analysing</summary>\n<pre id=\"log\">"
        << Html(r.readerLog) << "</pre></details>\n";
   // marks the page once every plot has been decoded, for a browser check
   h << "<script>\nwindow.addEventListener('load', function () {\n"
        "  var imgs = document.querySelectorAll('img.plot'), ok = 0;\n"
        "  for (var i = 0; i < imgs.length; i++) if (imgs[i].complete && imgs[i].naturalWidth > 0) ok++;\n"
        "  document.body.setAttribute('data-plots-loaded', ok + '/' + imgs.length);\n"
        "});\n</script>\n";
   h << "</body>\n</html>\n";
}

} // namespace

bool WriteHtml(const Report &r, const std::string &path, std::string &reason)
{
   std::ostringstream h;
   HtmlHead(h, r);
   h << "<h2>Results</h2>\n";
   HtmlResults(h, r.results, "results");
   HtmlNotes(h, r.notes, "notes");
   for (const Section &s : r.sections) {
      h << "<h3 id=\"section-" << Html(s.key) << "\">" << Html(s.title) << "</h3>\n";
      HtmlResults(h, s.results, "results-" + s.key);
      HtmlNotes(h, s.notes, "notes-" + s.key);
   }
   if (!HtmlPlots(h, r, reason))
      return false;
   HtmlTables(h, r.tables, "", "");
   for (const Section &s : r.sections)
      HtmlTables(h, s.tables, s.key + "-", s.title + ": ");
   HtmlTail(h, r);
   return r.staging->Write(path, h.str(), reason);
}

} // namespace dkcli

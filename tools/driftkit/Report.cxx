// driftkit: the results as a table on standard output, as JSON, and as one
// self-contained HTML page with the plots embedded as PNG (base64).
#include "Cli.h"
#include "Formats.h"

#include <cmath>
#include <cstdio>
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

std::string JsonString(const std::string &text)
{
   const std::string s = Utf8(text);
   std::string o = "\"";
   for (unsigned char c : s) {
      switch (c) {
      case '"':
         o += "\\\"";
         break;
      case '\\':
         o += "\\\\";
         break;
      case '\n':
         o += "\\n";
         break;
      case '\r':
         o += "\\r";
         break;
      case '\t':
         o += "\\t";
         break;
      default:
         if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            o += buf;
         } else {
            o += (char)c;
         }
      }
   }
   return o + "\"";
}

// Non-finite numbers are not determined: null.
std::string JsonNumber(double v)
{
   return std::isfinite(v) ? Number(v, "%.9g") : "null";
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

std::string Base64(const std::string &in)
{
   static const char *tab = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
   std::string out;
   out.reserve((in.size() + 2) / 3 * 4);
   size_t i = 0;
   for (; i + 2 < in.size(); i += 3) {
      const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
      out += tab[v >> 18];
      out += tab[(v >> 12) & 63];
      out += tab[(v >> 6) & 63];
      out += tab[v & 63];
   }
   if (i + 1 == in.size()) {
      const unsigned v = (unsigned char)in[i] << 16;
      out += tab[v >> 18];
      out += tab[(v >> 12) & 63];
      out += "==";
   } else if (i + 2 == in.size()) {
      const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
      out += tab[v >> 18];
      out += tab[(v >> 12) & 63];
      out += tab[(v >> 6) & 63];
      out += '=';
   }
   return out;
}

std::string BaseName(const std::string &p)
{
   const size_t s = p.find_last_of('/');
   return s == std::string::npos ? p : p.substr(s + 1);
}

std::string ValueText(const Quantity &q)
{
   if (!std::isfinite(q.value))
      return "not determined";
   std::string t = q.unit.empty() ? Number(q.value, "%g") : Number(q.value, "%.4g");
   return q.unit.empty() ? t : t + " " + q.unit;
}

bool WriteText(const std::string &path, const std::string &text, std::string &reason)
{
   std::ofstream f(path, std::ios::binary);
   f << text;
   f.close();
   if (!f) {
      reason = "cannot write " + path;
      return false;
   }
   return true;
}

} // namespace

void PrintTable(const Report &r, const std::string &html)
{
   printf("%s: %s%s\n", r.input.c_str(), r.kindTitle.c_str(), r.detected ? "" : " (as given by --format)");
   for (const Quantity &q : r.results) {
      std::string v = ValueText(q);
      if (q.key == "voltages")
         v = Number(q.value, "%g") + " (" + q.note + ")";
      printf("  %-26s %s\n", q.label.c_str(), v.c_str());
   }
   for (const Section &s : r.sections) {
      printf("  %s\n", s.title.c_str());
      for (const Quantity &q : s.results) {
         std::string v = ValueText(q);
         if (q.key == "voltages")
            v = Number(q.value, "%g") + " (" + q.note + ")";
         printf("    %-24s %s\n", q.label.c_str(), v.c_str());
      }
   }
   for (const Plot &p : r.plots)
      printf("  %-26s %s\n", (p.name + " plot").c_str(), p.png.c_str());
   printf("  %-26s %s\n", "report", html.c_str());
}

bool WriteJson(const Report &r, const std::string &path, std::string &reason)
{
   std::ostringstream j;
   auto pairs = [&](const std::vector<std::pair<std::string, std::string>> &v) {
      j << "{";
      for (size_t i = 0; i < v.size(); i++)
         j << (i ? ", " : "") << JsonString(v[i].first) << ": " << JsonString(v[i].second);
      j << "}";
   };
   j << "{\n  \"input\": " << JsonString(r.input) << ",\n";
   j << "  \"kind\": " << JsonString(r.kind) << ",\n";
   j << "  \"kind_title\": " << JsonString(r.kindTitle) << ",\n";
   j << "  \"kind_detected\": " << (r.detected ? "true" : "false") << ",\n";
   // results and tables of the file, or of one section of it
   auto body = [&](const std::vector<Quantity> &results, const std::vector<Table> &tables, const std::string &in) {
      j << in << "\"results\": {";
      for (size_t i = 0; i < results.size(); i++) {
         const Quantity &q = results[i];
         j << (i ? "," : "") << "\n  " << in << JsonString(q.key) << ": {\"value\": " << JsonNumber(q.value)
           << ", \"unit\": " << JsonString(q.unit) << ", \"label\": " << JsonString(q.label)
           << ", \"note\": " << JsonString(q.note) << "}";
      }
      j << "\n" << in << "},";
      for (const Table &t : tables) {
         j << "\n" << in << JsonString(t.key) << ": [";
         for (size_t i = 0; i < t.rows.size(); i++) {
            j << (i ? "," : "") << "\n  " << in << "{";
            for (size_t c = 0; c < t.columns.size() && c < t.rows[i].size(); c++)
               j << (c ? ", " : "") << JsonString(t.columns[c].key) << ": " << JsonNumber(t.rows[i][c]);
            j << "}";
         }
         j << "\n" << in << "],";
      }
   };
   body(r.results, r.tables, "  ");
   if (!r.sections.empty()) {
      j << "\n  \"sections\": [";
      for (size_t k = 0; k < r.sections.size(); k++) {
         const Section &s = r.sections[k];
         j << (k ? "," : "") << "\n    {\"key\": " << JsonString(s.key) << ", \"title\": " << JsonString(s.title)
           << ",\n";
         body(s.results, s.tables, "     ");
         j << "\n     \"notes\": [";
         for (size_t i = 0; i < s.notes.size(); i++)
            j << (i ? ", " : "") << JsonString(s.notes[i]);
         j << "]}";
      }
      j << "\n  ],";
   }
   j << "\n  \"plots\": [";
   for (size_t i = 0; i < r.plots.size(); i++)
      j << (i ? ", " : "") << "{\"name\": " << JsonString(r.plots[i].name)
        << ", \"png\": " << JsonString(r.plots[i].png) << ", \"caption\": " << JsonString(r.plots[i].caption) << "}";
   j << "],\n  \"header\": ";
   pairs(r.header);
   j << ",\n  \"free_text\": " << JsonString(r.freeText) << ",\n  \"options\": ";
   pairs(r.options);
   j << ",\n  \"notes\": [";
   for (size_t i = 0; i < r.notes.size(); i++)
      j << (i ? ", " : "") << JsonString(r.notes[i]);
   j << "]\n}\n";
   return WriteText(path, j.str(), reason);
}

bool WriteHtml(const Report &r, const std::string &path, std::string &reason)
{
   std::ostringstream h;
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

   auto results = [&](const std::vector<Quantity> &list, const std::string &id) {
      h << "<table id=\"" << Html(id) << "\">\n<tr><th>quantity</th><th>value</th><th>how</th></tr>\n";
      for (const Quantity &q : list) {
         std::string v = ValueText(q), note = q.note;
         if (q.key == "voltages") {
            v = Number(q.value, "%g");
         }
         h << "<tr data-key=\"" << Html(q.key) << "\"><td>" << Html(q.label) << "</td><td class=\"num\">" << Html(v)
           << "</td><td>" << Html(note) << "</td></tr>\n";
      }
      h << "</table>\n";
   };
   auto notes = [&](const std::vector<std::string> &list, const std::string &id) {
      if (list.empty())
         return;
      h << "<ul id=\"" << Html(id) << "\">\n";
      for (const std::string &n : list)
         h << "<li>" << Html(n) << "</li>\n";
      h << "</ul>\n";
   };
   auto tables = [&](const std::vector<Table> &list, const std::string &idPrefix, const std::string &titlePrefix) {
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
   };
   h << "<h2>Results</h2>\n";
   results(r.results, "results");
   notes(r.notes, "notes");
   for (const Section &s : r.sections) {
      h << "<h3 id=\"section-" << Html(s.key) << "\">" << Html(s.title) << "</h3>\n";
      results(s.results, "results-" + s.key);
      notes(s.notes, "notes-" + s.key);
   }

   h << "<h2>Plots</h2>\n";
   for (const Plot &p : r.plots) {
      std::string png, why;
      if (!ReadFileText(p.png, png, why)) {
         reason = why;
         return false;
      }
      h << "<figure id=\"plot-" << Html(p.name) << "\"><img class=\"plot\" alt=\"" << Html(p.caption)
        << "\" src=\"data:image/png;base64," << Base64(png) << "\"><figcaption>" << Html(p.caption) << " ("
        << Html(BaseName(p.png)) << ")</figcaption></figure>\n";
   }

   tables(r.tables, "", "");
   for (const Section &s : r.sections)
      tables(s.tables, s.key + "-", s.title + ": ");

   h << "<h2>File header</h2>\n<table id=\"header\">\n";
   for (const auto &kv : r.header)
      h << "<tr><th>" << Html(kv.first) << "</th><td>" << Html(kv.second) << "</td></tr>\n";
   h << "</table>\n";
   if (!r.freeText.empty())
      h << "<p>Free text of the file:</p>\n<pre id=\"free-text\">" << Html(r.freeText) << "</pre>\n";

   h << "<h2>Options</h2>\n<table id=\"options\">\n";
   for (const auto &kv : r.options)
      h << "<tr><th>" << Html(kv.first) << "</th><td>" << Html(kv.second) << "</td></tr>\n";
   h << "</table>\n";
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
   return WriteText(path, h.str(), reason);
}

} // namespace dkcli

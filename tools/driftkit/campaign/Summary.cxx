// The campaign's summary: campaign.json, campaign.csv and campaign.html from the
// result documents of the files' analyses, with the main results against the
// measurement time and the annealing fit of |Neff|.
#include "Campaign.h"

#include "AnnealingFit.h"

#include "TAxis.h"
#include "TBase64.h"
#include "TCanvas.h"
#include "TError.h"
#include "TF1.h"
#include "TGraphErrors.h"
#include "TROOT.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dkcampaign {

namespace {

using json = nlohmann::ordered_json;
// Stands for "no number" throughout: the isfinite tests skip it, campaign.json gets null and
// campaign.csv an empty field.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The main results of a file, in the order of the table: JSON key, label, unit.
struct MainResult {
   const char *key, *label, *unit, *plotTitle;
};
// Row::main is indexed in this order, and NeffOfRows and FitAnnealing take main[0] as the
// depletion voltage, so that entry must stay first. A new entry adds a plot, three CSV columns and
// a possible table column without other changes.
const MainResult kMain[] = {
    {"full_depletion_voltage", "full depletion voltage", "V", "full depletion voltage [V]"},
    {"trapping_time", "effective trapping time", "ns", "effective trapping time [ns]"},
};
const int kNMain = sizeof(kMain) / sizeof(kMain[0]);

// One result as the file's document gives it.
struct Value {
   // False when the document has no object under the key. A result that is there but has a null
   // value is present with a NaN value, which the page shows as a dash instead of an empty cell.
   bool present = false;
   double value = kNaN, uncertainty = kNaN;
   std::string status, unit, note;
   json raw; // the object as read, extra keys included
};

// One row: a file, or a channel of a file.
struct Row {
   // Index into the jobs vector, which stays valid when the rows are sorted by time.
   size_t job = 0;
   std::string input, channel, kind, date, report;
   // epoch is in seconds as read from the document; hours stays NaN until OrderByTime has seen the
   // epochs of all rows.
   double epoch = kNaN, hours = kNaN;
   Value main[kNMain];
   // Filled by NeffOfRows, which runs only with a usable thickness; NaN otherwise.
   double neff = kNaN, neffError = kNaN;
};

// A null or a string gives NaN, where get<double>() on it would throw.
double Number(const json &j)
{
   return j.is_number() ? j.get<double>() : kNaN;
}

// Reads one result tolerantly: a missing or mistyped member leaves its default instead of failing
// the file. Without a status the value decides, so {"value": 120} counts as "ok" and {"value":
// null} as "undetermined".
Value ReadValue(const json &results, const char *key)
{
   Value v;
   // The contains test must come before the subscript, because operator[] on a const json has no
   // defined result for a missing key.
   if (!results.is_object() || !results.contains(key) || !results[key].is_object())
      return v;
   const json &o = results[key];
   v.present = true;
   // Kept whole so that CampaignJson can write the result back with members this code does not
   // know.
   v.raw = o;
   v.value = o.contains("value") ? Number(o["value"]) : kNaN;
   v.uncertainty = o.contains("uncertainty") ? Number(o["uncertainty"]) : kNaN;
   if (o.contains("status") && o["status"].is_string())
      v.status = o["status"].get<std::string>();
   else
      v.status = std::isfinite(v.value) ? "ok" : "undetermined";
   if (o.contains("unit") && o["unit"].is_string())
      v.unit = o["unit"].get<std::string>();
   if (o.contains("note") && o["note"].is_string())
      v.note = o["note"].get<std::string>();
   return v;
}

// Leaves text alone when the file cannot be opened. Binary mode matters because HtmlPlots reads
// PNG files through this too.
bool ReadText(const std::string &path, std::string &text)
{
   std::ifstream in(path, std::ios::binary);
   if (!in)
      return false;
   std::ostringstream s;
   s << in.rdbuf();
   text = s.str();
   return true;
}

// Writes to a temporary name beside `path` and renames it into place.
bool WriteText(const std::string &path, const std::string &text, std::string &reason)
{
   // The temporary file lies in the same directory, so the rename stays within one file system and
   // replaces the target in one step; a reader finds the old text or the new one, not half of it.
   // The process id keeps two processes from sharing the name.
   const std::string tmp = path + ".tmp" + std::to_string(getpid());
   FILE *f = fopen(tmp.c_str(), "wb");
   if (!f) {
      reason = "cannot write " + path + ": " + strerror(errno);
      return false;
   }
   const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
   // Closed whether or not the write was complete. fclose flushes the last buffered bytes, so a
   // full disk may show up only here.
   const bool closed = fclose(f) == 0;
   // The order of the tests matters: the rename is reached only after a complete write and close,
   // so a failed write leaves an existing target as it was.
   if (!ok || !closed || rename(tmp.c_str(), path.c_str()) != 0) {
      // The message is built before unlink, which may set errno itself.
      reason = "cannot write " + path + ": " + strerror(errno);
      unlink(tmp.c_str());
      return false;
   }
   return true;
}

// The result documents (*.json) of a file's directory.
std::vector<std::string> JsonFiles(const std::string &dir)
{
   // A directory that cannot be opened gives an empty list, the same as one without documents;
   // CollectRows then reports that no result document was written.
   std::vector<std::string> out;
   DIR *d = opendir(dir.c_str());
   if (!d)
      return out;
   while (dirent *e = readdir(d)) {
      const std::string n = e->d_name;
      // The size test leaves out a file named just ".json", so RowsOfDocument can cut five
      // characters and still have a name.
      if (n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0)
         out.push_back(dir + "/" + n);
   }
   closedir(d);
   // readdir gives no particular order; sorting makes the choice of the first matching document in
   // CollectRows repeatable.
   std::sort(out.begin(), out.end());
   return out;
}

std::string Relative(const std::string &path, const std::string &base)
{
   // The slash is part of the comparison: with base "/a/out", "/a/out/x/r.html" becomes
   // "x/r.html", while "/a/output/r.html" comes back unchanged.
   return path.compare(0, base.size() + 1, base + "/") == 0 ? path.substr(base.size() + 1) : path;
}

// Single quotes pass through, so the result belongs in element text or in attributes written with
// double quotes, as on this page. Bytes of UTF-8 characters are copied as they are.
std::string Html(const std::string &s)
{
   std::string o;
   for (char c : s) {
      switch (c) {
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '&': o += "&amp;"; break;
      case '"': o += "&quot;"; break;
      default: o += c;
      }
   }
   return o;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b,c becomes "a""b,c".
std::string Csv(const std::string &s)
{
   if (s.find_first_of(",\"\n\r") == std::string::npos)
      return s;
   std::string o = "\"";
   for (char c : s)
      o += c == '"' ? std::string("\"\"") : std::string(1, c);
   return o + "\"";
}

// fmt must take exactly one double. A value that is not finite gives an empty string, which leaves
// a CSV field or table cell blank; the default format turns 1234567 into 1.23457e+06.
std::string Num(double v, const char *fmt = "%.6g")
{
   if (!std::isfinite(v))
      return "";
   char b[64];
   snprintf(b, sizeof b, fmt, v);
   return b;
}

// JSON has no notation for NaN or infinity, so these become null, which Number turns back into NaN
// when read.
json JsonNumber(double v)
{
   return std::isfinite(v) ? json(v) : json(nullptr);
}

// A plot of the summary: saved as PNG, embedded in the page.
struct Plot {
   std::string name, caption, png;
};

// Draws y against the hours of the rows with a measured value (status ok: a
// limit or an undetermined result is no point of the series), errors where given;
// without `draw` only what the plot is (another process draws it).
bool PlotAgainstTime(const std::vector<Row> &rows, int which, const std::string &out, Plot &plot, bool draw = true)
{
   std::unique_ptr<TGraphErrors> g(new TGraphErrors());
   for (const Row &r : rows) {
      const Value &v = r.main[which];
      if (!std::isfinite(r.hours) || !std::isfinite(v.value) || v.status != "ok")
         continue;
      // GetN() is the index just past the last point, and setting that point extends the graph;
      // skipped rows therefore leave no gaps.
      const int k = g->GetN();
      g->SetPoint(k, r.hours, v.value);
      g->SetPointError(k, 0, std::isfinite(v.uncertainty) ? v.uncertainty : 0);
   }
   // No point means no plot: the caller adds no entry and no PNG is expected. This test comes
   // before the draw switch, so parent and child decide alike from the same rows.
   if (g->GetN() == 0)
      return false;
   plot.name = kMain[which].key;
   plot.caption = std::string(kMain[which].label) + " of every file against the hours since the first file";
   // The path depends only on out and the key, so the parent can list a file that the child is
   // still drawing.
   plot.png = out + "/campaign_" + plot.name + ".png";
   if (!draw)
      return true;
   // Declared after the graph and so destroyed before it; the graph outlives the canvas that shows
   // it.
   TCanvas c("campaign_plot", "", 800, 500);
   c.SetGrid();
   g->SetTitle((std::string(kMain[which].label) + " against measurement time;time since the first file [h];" +
                kMain[which].plotTitle)
                   .c_str());
   g->SetMarkerStyle(20);
   g->SetMarkerColor(kBlue + 1);
   g->SetLineColor(kBlue + 1);
   g->Draw("AP");
   c.SaveAs(plot.png.c_str());
   return true;
}

// What the summary is made of: the files' jobs, the rows of their results,
// the failed files, the annealing fit and the plots.
struct Campaign {
   // Keeps references to its arguments, not copies, so the jobs, the path, the options and the
   // summary must outlive the object. Results such as fitted and written go straight into the
   // caller's Summary.
   Campaign(const std::vector<Job> &j, const std::string &o, const SummaryOptions &op, Summary &s)
       : jobs(j), out(o), opt(op), summary(s), thick(std::isfinite(op.thickness_um) && op.thickness_um > 0),
         fit(op.order)
   {
   }
   const std::vector<Job> &jobs;
   const std::string &out;
   const SummaryOptions &opt;
   Summary &summary;
   // True only for a finite, positive thickness. It switches the |Neff| work and its columns as
   // one, so header and rows agree.
   const bool thick;
   std::vector<Row> rows;
   std::vector<std::pair<size_t, std::string>> failed; // job, reason
   AnnealingFit fit;
   // The channel chosen by NeffOfRows. An empty name is a valid choice: rows of documents without
   // sections have no channel.
   std::string fitChannel;
   std::vector<Plot> plots;
   pid_t plotter = -1; // the child drawing plots, -1 none
};

// A directory that takes no file gets no plots either.
bool CanWrite(const std::string &out, std::string &reason)
{
   // Tried before any analysis result is read, so an unwritable directory ends the summary early.
   // The message names campaign.json, the first file WriteSummary would have written there.
   const std::string probe = out + "/.campaign-probe" + std::to_string(getpid());
   FILE *f = fopen(probe.c_str(), "w");
   if (!f) {
      reason = "cannot write " + out + "/campaign.json: " + strerror(errno);
      return false;
   }
   fclose(f);
   unlink(probe.c_str());
   return true;
}

// The rows of one file's result document: one per section (channel), or one.
void RowsOfDocument(Row base, const json &doc, const std::string &docPath, const std::string &out,
                    std::vector<Row> &rows)
{
   // value() throws on anything but an object; CollectRows hands over only documents it has
   // checked to be objects.
   base.kind = doc.value("kind", "");
   if (doc.contains("header") && doc["header"].is_object() && doc["header"].contains("date") &&
       doc["header"]["date"].is_string())
      base.date = doc["header"]["date"].get<std::string>();
   // the time as the program wrote it beside the date, a number: no text is read
   if (doc.contains("date_unix_s") && doc["date_unix_s"].is_number())
      base.epoch = doc["date_unix_s"].get<double>();
   // Five is the length of ".json", the ending JsonFiles selects by: "r/a.json" leads to
   // "r/a.html". If that page is not readable, report stays empty and the file name is shown
   // without a link.
   std::string html = docPath.substr(0, docPath.size() - 5) + ".html";
   base.report = access(html.c_str(), R_OK) == 0 ? Relative(html, out) : "";
   // An empty sections array counts as none, so the file still gets one row, from the results at
   // the top level of the document.
   const bool sections = doc.contains("sections") && doc["sections"].is_array() && !doc["sections"].empty();
   if (sections) {
      for (const json &s : doc["sections"]) {
         // Each section starts from a copy of base, so the channels share input, kind, date and
         // report and differ only in channel and results.
         Row r = base;
         r.channel = s.value("key", "");
         for (int m = 0; m < kNMain; m++)
            r.main[m] = ReadValue(s.value("results", json::object()), kMain[m].key);
         rows.push_back(r);
      }
   } else {
      for (int m = 0; m < kNMain; m++)
         base.main[m] = ReadValue(doc.value("results", json::object()), kMain[m].key);
      rows.push_back(base);
   }
}

// The rows, from each file's result document; the files that failed with why.
void CollectRows(Campaign &c)
{
   const std::vector<Job> &jobs = c.jobs;
   const std::string &out = c.out;
   std::vector<Row> &rows = c.rows;
   std::vector<std::pair<size_t, std::string>> &failed = c.failed;
   // the documents of each directory, read once (the files may share one directory)
   std::map<std::string, std::vector<std::pair<std::string, json>>> byDir;
   for (size_t k = 0; k < jobs.size(); k++) {
      const Job &j = jobs[k];
      auto found = byDir.find(j.outDir);
      // The entry is made even when the directory yields nothing, so a later job with the same
      // outDir does not read it again.
      if (found == byDir.end()) {
         found = byDir.emplace(j.outDir, std::vector<std::pair<std::string, json>>()).first;
         for (const std::string &p : JsonFiles(j.outDir)) {
            std::string text;
            if (!ReadText(p, text))
               continue;
            // The last argument turns exceptions off: broken text gives a discarded value, and
            // that document is passed over without stopping the campaign.
            json d = json::parse(text, nullptr, false);
            if (!d.is_discarded() && d.is_object())
               found->second.emplace_back(p, std::move(d));
         }
      }
      // the document of this input; a directory of one document holds this file's
      const auto &docs = found->second;
      json doc;
      std::string docPath, why;
      // A lone document is taken whatever its "input" says. Among several, the first in name order
      // whose "input" equals the job's input is taken; if none matches, docPath stays empty and
      // the job counts as failed.
      for (const auto &d : docs)
         if (docs.size() == 1 || (d.second.contains("input") && d.second["input"] == j.input)) {
            doc = d.second;
            docPath = d.first;
            break;
         }
      // A nonzero exit code counts as failure even if a document was found, so leftover or partial
      // results do not become rows.
      if (j.exitCode != 0 || docPath.empty()) {
         // The reason comes from the job itself when the exit code is nonzero, with the exit
         // status as fallback if the job gives none.
         why = j.exitCode != 0 ? j.reason : "its analysis wrote no result document in " + j.outDir;
         if (why.empty())
            why = "its analysis ended with exit status " + std::to_string(j.exitCode);
         failed.emplace_back(k, why);
         continue;
      }
      Row base;
      base.job = k;
      base.input = j.input;
      RowsOfDocument(base, doc, docPath, out, rows);
   }
}

// Measurement times: hours since the first file, the rows in their order.
void OrderByTime(std::vector<Row> &rows)
{
   double first = kNaN;
   // Written as a negated >= because comparisons with NaN are false: while first is still NaN the
   // test holds, so the first finite epoch is taken and later ones only if smaller.
   for (const Row &r : rows)
      if (std::isfinite(r.epoch) && !(r.epoch >= first))
         first = r.epoch;
   // Epochs of 7200 and 3600 give first = 3600 and hours of 1 and 0. If no row has an epoch, first
   // stays NaN and so do the hours.
   for (Row &r : rows)
      r.hours = std::isfinite(r.epoch) ? (r.epoch - first) / 3600 : kNaN;
   // Dated rows come first, in time order; undated ones follow and, like rows of equal time, keep
   // the order of the jobs. The finite tests are needed because NaN compares false with
   // everything, which would break the ordering that the sort relies on.
   std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
      if (std::isfinite(a.hours) != std::isfinite(b.hours))
         return std::isfinite(a.hours);
      return std::isfinite(a.hours) && a.hours < b.hours;
   });
}

// |Neff| of each row from its depletion voltage; the channel with most points.
void NeffOfRows(Campaign &c)
{
   const SummaryOptions &opt = c.opt;
   std::vector<Row> &rows = c.rows;
   std::string &fitChannel = c.fitChannel;
   // Counts the rows FitAnnealing could use: a finite |Neff|, a time and status "ok". The hours
   // are needed here, so OrderByTime must have run.
   std::map<std::string, int> perChannel;
   for (Row &r : rows) {
      const Value &v = r.main[0];
      if (std::isfinite(v.value)) {
         // |Neff| is proportional to the voltage at a fixed thickness, 2 eps Vfd / (q D^2), so the
         // same conversion serves for the uncertainty. An uncertainty of the thickness itself does
         // not enter.
         r.neff = AnnealingFit::NeffFromVfd(v.value, opt.thickness_um);
         r.neffError = std::isfinite(v.uncertainty) ? AnnealingFit::NeffFromVfd(v.uncertainty, opt.thickness_um) : kNaN;
      }
      if (std::isfinite(r.neff) && std::isfinite(r.hours) && v.status == "ok")
         perChannel[r.channel]++;
   }
   // The strict comparison keeps the first channel on a tie, and the map runs in name order:
   // counts of A 6 and B 6 choose A, A 4 and B 6 choose B. With no usable row the channel stays
   // empty.
   int most = 0;
   for (const auto &pc : perChannel)
      if (pc.second > most) {
         most = pc.second;
         fitChannel = pc.first;
      }
}

// The annealing fit of |Neff| on the rows of the channel with most points.
void FitAnnealing(Campaign &c)
{
   Summary &summary = c.summary;
   std::vector<Row> &rows = c.rows;
   AnnealingFit &fit = c.fit;
   std::string &fitChannel = c.fitChannel;
   // Selects by the same conditions that NeffOfRows counted by, so the number of points equals the
   // count that made this channel win.
   std::vector<double> t, n, e;
   bool allErrors = true;
   for (const Row &r : rows)
      if (r.channel == fitChannel && std::isfinite(r.neff) && std::isfinite(r.hours) && r.main[0].status == "ok") {
         t.push_back(r.hours);
         n.push_back(r.neff);
         e.push_back(r.neffError);
         // The errors are used for every point or for none: a single missing or zero error makes
         // the fit get a null pointer in their place.
         allErrors = allErrors && std::isfinite(r.neffError) && r.neffError > 0;
      }
   // The empty test guards the dereferences, since max_element on an empty range returns its end.
   // Points all taken at one time cannot determine a curve over time.
   const bool spans = !t.empty() && *std::max_element(t.begin(), t.end()) > *std::min_element(t.begin(), t.end());
   // One point more than parameters leaves at least one degree of freedom. The conditions are
   // tested in order, so Fit is not called with too few points or a single time.
   summary.fitted = t.size() >= AnnealingFit::kNPar + 1 && spans &&
                    fit.Fit((int)t.size(), t.data(), n.data(), allErrors ? e.data() : nullptr);
   summary.uncertaintyScale = summary.fitted ? fit.GetUncertaintyScale() : 1;
   // The note is set in both cases: campaign.json carries it as annealing_note, and the page shows
   // it beside the fit or in its place.
   summary.fitNote = summary.fitted
                         ? std::to_string(t.size()) + " points" + (fitChannel.empty() ? "" : " of " + fitChannel) +
                               (fit.ErrorsFromScatter() ? ", point errors from the scatter about the curve" : "")
                         : "not fitted: " + std::to_string(t.size()) +
                               " files with a determined full depletion voltage and date; the model of 5 "
                               "parameters needs at least 6 at more than one time, and a fit that converges";
}

// plot: |Neff| against the annealing time with the fitted curve.
void PlotNeff(Campaign &c)
{
   const std::string &out = c.out;
   const SummaryOptions &opt = c.opt;
   Summary &summary = c.summary;
   std::vector<Row> &rows = c.rows;
   AnnealingFit &fit = c.fit;
   std::string &fitChannel = c.fitChannel;
   std::vector<Plot> &plots = c.plots;
   std::unique_ptr<TGraphErrors> g(new TGraphErrors());
   for (const Row &r : rows)
      if (std::isfinite(r.neff) && std::isfinite(r.hours) && r.channel == fitChannel) {
         const int k = g->GetN();
         g->SetPoint(k, r.hours, r.neff);
         g->SetPointError(k, 0, std::isfinite(r.neffError) ? r.neffError : 0);
      }
   if (g->GetN() > 0) {
      TCanvas canvas("campaign_neff", "", 800, 500);
      canvas.SetGrid();
      g->SetTitle("|N_{eff}| against annealing time;time since the first file [h];|N_{eff}| [cm^{-3}]");
      g->SetMarkerStyle(20);
      g->SetMarkerColor(kBlue + 1);
      g->SetLineColor(kBlue + 1);
      g->Draw("AP");
      std::unique_ptr<TF1> curve;
      if (summary.fitted) {
         // The curve is drawn from the first file's time, hour 0, to the last point. If all points
         // lie at hour 0, the end is set to 1 so that the range has a width.
         double tmax = 0;
         for (int k = 0; k < g->GetN(); k++)
            tmax = std::max(tmax, g->GetX()[k]);
         // This function owns the curve, which must live until SaveAs below has drawn the canvas.
         curve.reset(fit.GetCurve(0, tmax > 0 ? tmax : 1));
         curve->SetLineColor(kRed + 1);
         curve->Draw("SAME");
      }
      Plot p{"neff",
             std::string("|Neff| = 2 eps Vfd / (q D^2) with D = ") + Num(opt.thickness_um) + " um" +
                 (summary.fitted ? std::string(", with the fitted ") + (opt.order == 1 ? "first" : "second") +
                                       "-order annealing model"
                                 : ""),
             out + "/campaign_neff.png"};
      canvas.SaveAs(p.png.c_str());
      plots.push_back(p);
   }
}

// The plots of the main results against time drawn by a child of this process
// while this one goes on (SummaryOptions::forkPlots): its pid, -1 when it could
// not be forked. It ends with status 0 once every plot is saved.
pid_t DrawInChild(const std::vector<Row> &rows, const std::string &out)
{
   fflush(nullptr); // nothing buffered twice
   // Three outcomes: the parent gets the child's pid, a failed fork gives -1, and both return at
   // once; only the child, with 0, goes on to draw.
   const pid_t pid = fork();
   if (pid != 0)
      return pid;
   bool saved = true;
   for (int m = 0; m < kNMain; m++) {
      Plot p;
      if (PlotAgainstTime(rows, m, out, p)) {
         struct stat st;
         // The child judges success by a non-empty file on disk, as SaveAs returns no status. A
         // result without points has no plot and does not count as a failure.
         saved = saved && stat(p.png.c_str(), &st) == 0 && st.st_size > 0;
      }
   }
   _exit(saved ? 0 : 1); // the child ends here: nothing of this process' own to clean up
}

// plot: the main results against time, and |Neff| when a thickness is given;
// with opt.forkPlots the former in a child while this process draws the latter
// and writes the tables (FinishPlots waits for it).
void MakePlots(Campaign &c)
{
   const std::string &out = c.out;
   const bool thick = c.thick;
   std::vector<Row> &rows = c.rows;
   std::vector<Plot> &plots = c.plots;
   // Batch mode keeps ROOT from opening windows. It and the message level are set before the fork
   // so that the child inherits them, and the old values are restored at the end for the rest of
   // the program.
   const bool batch = gROOT->IsBatch();
   gROOT->SetBatch(kTRUE);
   const Int_t level = gErrorIgnoreLevel;
   gErrorIgnoreLevel = kWarning; // no "file has been created" lines
   c.plotter = c.opt.forkPlots ? DrawInChild(rows, out) : -1;
   // Runs in the parent in either case, so plots is complete for campaign.json right away. A
   // negative plotter, with forking off or failed, makes this loop draw as well; otherwise it only
   // fills in names and paths.
   for (int m = 0; m < kNMain; m++) {
      Plot p;
      if (PlotAgainstTime(rows, m, out, p, c.plotter < 0))
         plots.push_back(p);
   }
   if (thick)
      PlotNeff(c);
   gErrorIgnoreLevel = level;
   gROOT->SetBatch(batch);
}

// The child's plots, once it has saved them; drawn here when it failed.
void FinishPlots(Campaign &c)
{
   // Nothing to wait for: the plots were drawn in this process, or an earlier call has already
   // collected the child.
   if (c.plotter < 0)
      return;
   // Stays -1 if waitpid fails for another reason than an interruption; on Linux that does not
   // read as a normal exit, so the plots are drawn again below.
   int status = -1;
   // A signal may interrupt the wait, in which case it is simply repeated.
   while (waitpid(c.plotter, &status, 0) < 0 && errno == EINTR) {
   }
   c.plotter = -1;
   if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
      return;
   const bool batch = gROOT->IsBatch();
   gROOT->SetBatch(kTRUE);
   const Int_t level = gErrorIgnoreLevel;
   gErrorIgnoreLevel = kWarning;
   // The results are ignored because MakePlots has already listed these plots; only the files
   // themselves are needed.
   for (int m = 0; m < kNMain; m++) {
      Plot p;
      PlotAgainstTime(c.rows, m, c.out, p);
   }
   gErrorIgnoreLevel = level;
   gROOT->SetBatch(batch);
}

// Called only when summary.fitted is set, as the parameters come from the fit object. The ordered
// json type keeps members in the order they are assigned, which becomes the order in
// campaign.json.
json AnnealingJson(Campaign &c)
{
   const SummaryOptions &opt = c.opt;
   AnnealingFit &fit = c.fit;
   std::string &fitChannel = c.fitChannel;
   json par = json::object();
   for (int i = 0; i < AnnealingFit::kNPar; i++)
      par[AnnealingFit::GetParName(i)] = {
          {"value", fit.GetParameter(i)}, {"uncertainty", fit.GetError(i)}, {"unit", AnnealingFit::GetParUnit(i)}};
   json a;
   a["model"] = opt.order == 1 ? "first" : "second";
   a["parameters"] = par;
   a["chi2"] = fit.GetChi2();
   a["ndf"] = fit.GetNDF();
   // the factor the fit's own uncertainties are multiplied by: sqrt(chi2/ndf) above 1, else 1
   a["uncertainty_scale"] = fit.GetUncertaintyScale();
   a["points"] = fit.GetNPoints();
   a["errors_from_scatter"] = (bool)fit.ErrorsFromScatter();
   if (!fitChannel.empty())
      a["channel"] = fitChannel;
   // Without a measurement temperature the times went into the fit unscaled, and these members are
   // left out.
   if (fit.HasTemperature()) {
      a["temperature_C"] = fit.GetTemperature();
      a["reference_temperature_C"] = fit.GetReferenceTemperature();
      a["activation_energy_eV"] = {{"beneficial", fit.GetActivationEnergy(AnnealingFit::kTauA)},
                                   {"reverse", fit.GetActivationEnergy(AnnealingFit::kTauY)}};
   }
   return a;
}

json CampaignJson(Campaign &c)
{
   const std::vector<Job> &jobs = c.jobs;
   const SummaryOptions &opt = c.opt;
   Summary &summary = c.summary;
   const bool thick = c.thick;
   std::vector<Row> &rows = c.rows;
   std::vector<std::pair<size_t, std::string>> &failed = c.failed;
   std::vector<Plot> &plots = c.plots;
   json files = json::array();
   for (const Row &r : rows) {
      json e;
      e["input"] = r.input;
      if (!r.channel.empty())
         e["channel"] = r.channel;
      e["kind"] = r.kind;
      e["date"] = r.date.empty() ? json(nullptr) : json(r.date);
      e["hours"] = JsonNumber(r.hours);
      e["report"] = r.report.empty() ? json(nullptr) : json(r.report);
      // the main results as the file's document gives them, and |Neff| from its depletion voltage
      json res = json::object();
      // A result the document did not give is left out, which sets it apart from one given with a
      // null value.
      for (int m = 0; m < kNMain; m++)
         if (r.main[m].present)
            res[kMain[m].key] = r.main[m].raw;
      // With a thickness this member appears in each row, with nulls where the row has no
      // depletion voltage.
      if (thick)
         res["neff"] = {{"value", JsonNumber(r.neff)}, {"uncertainty", JsonNumber(r.neffError)}, {"unit", "cm^-3"}};
      e["results"] = res;
      files.push_back(e);
   }
   json failedJson = json::array();
   // f.first is the job index, f.second the reason chosen in CollectRows.
   for (const auto &f : failed)
      failedJson.push_back(
          {{"input", jobs[f.first].input}, {"exit_code", jobs[f.first].exitCode}, {"reason", f.second}});
   json doc;
   doc["files"] = files;
   doc["failed"] = failedJson;
   if (thick)
      doc["thickness_um"] = opt.thickness_um;
   if (summary.fitted)
      doc["annealing"] = AnnealingJson(c);
   doc["annealing_note"] = summary.fitNote;
   json pl = json::array();
   for (const Plot &p : plots)
      pl.push_back({{"name", p.name}, {"png", p.png}, {"caption", p.caption}});
   doc["plots"] = pl;
   return doc;
}

// campaign.csv: one row per file and channel, the failed files last.
std::string CampaignCsv(Campaign &c)
{
   const std::vector<Job> &jobs = c.jobs;
   const bool thick = c.thick;
   std::vector<Row> &rows = c.rows;
   std::vector<std::pair<size_t, std::string>> &failed = c.failed;
   std::ostringstream csv;
   // The header, the rows and the failed files below must keep the same columns: six fixed, three
   // per main result, two with a thickness and the reason. With two main results that makes 15
   // fields, or 13 without a thickness.
   csv << "file,channel,kind,date,hours,analysis";
   for (int m = 0; m < kNMain; m++)
      csv << "," << kMain[m].key << "_" << kMain[m].unit << "," << kMain[m].key << "_uncertainty_" << kMain[m].unit
          << "," << kMain[m].key << "_status";
   if (thick)
      csv << ",neff_cm-3,neff_uncertainty_cm-3";
   csv << ",reason\n";
   for (const Row &r : rows) {
      csv << Csv(r.input) << "," << Csv(r.channel) << "," << Csv(r.kind) << "," << Csv(r.date) << ","
          << Num(r.hours, "%.6f") << ",ok";
      for (int m = 0; m < kNMain; m++)
         csv << "," << Num(r.main[m].value) << "," << Num(r.main[m].uncertainty) << ","
             << (r.main[m].present ? Csv(r.main[m].status) : "");
      if (thick)
         csv << "," << Num(r.neff) << "," << Num(r.neffError);
      // The comma opens the reason column, which is empty for a file that was analysed.
      csv << ",\n";
   }
   for (const auto &f : failed) {
      // The five commas leave channel, kind, date and hours empty and put "failed" in the analysis
      // column. The loop and the thickness test below add the empty fields that keep the reason
      // under its heading.
      csv << Csv(jobs[f.first].input) << ",,,,,failed";
      for (int m = 0; m < kNMain; m++)
         csv << ",,,";
      if (thick)
         csv << ",,";
      csv << "," << Csv(f.second) << "\n";
   }
   return csv.str();
}

// campaign.html: the table of the files' results.
void HtmlRows(std::ostringstream &h, Campaign &c)
{
   const bool thick = c.thick;
   std::vector<Row> &rows = c.rows;
   // the page shows the columns that hold something (the CSV keeps them all)
   bool anyChannel = false, anyMain[kNMain] = {};
   // A first pass over the rows, because the header is written before them; the same flags then
   // decide the cells, so each row matches the header.
   for (const Row &r : rows) {
      anyChannel = anyChannel || !r.channel.empty();
      for (int m = 0; m < kNMain; m++)
         anyMain[m] = anyMain[m] || r.main[m].present;
   }
   h << "<h2>Results</h2>\n<table id=\"files\">\n<tr><th>file</th>" << (anyChannel ? "<th>channel</th>" : "")
     << "<th>kind</th><th>date</th><th>hours</th>";
   for (int m = 0; m < kNMain; m++)
      if (anyMain[m])
         h << "<th>" << kMain[m].label << " [" << kMain[m].unit << "]</th>";
   if (thick)
      h << "<th>|Neff| [cm^-3]</th>";
   h << "</tr>\n";
   for (const Row &r : rows) {
      h << "<tr><td>";
      if (!r.report.empty())
         h << "<a href=\"" << Html(r.report) << "\">" << Html(r.input) << "</a>";
      else
         h << Html(r.input);
      h << "</td>" << (anyChannel ? "<td>" + Html(r.channel) + "</td>" : "") << "<td>" << Html(r.kind) << "</td><td>"
        << Html(r.date) << "</td><td class=\"num\">" << Num(r.hours, "%.3f") << "</td>";
      for (int m = 0; m < kNMain; m++) {
         if (!anyMain[m])
            continue;
         const Value &v = r.main[m];
         h << "<td class=\"num\" title=\"" << Html(v.note) << "\">";
         // An absent result leaves the cell empty, while one present without a finite value shows
         // a dash and its status.
         if (v.present) {
            h << (std::isfinite(v.value) ? Num(v.value, "%.4g") : std::string("&mdash;"));
            if (std::isfinite(v.uncertainty))
               h << " &plusmn; " << Num(v.uncertainty, "%.2g");
            h << " <span class=\"status-" << Html(v.status) << "\">(" << Html(v.status) << ")</span>";
         }
         h << "</td>";
      }
      if (thick)
         h << "<td class=\"num\">" << Num(r.neff, "%.4g")
           << (std::isfinite(r.neffError) ? " &plusmn; " + Num(r.neffError, "%.2g") : "") << "</td>";
      h << "</tr>\n";
   }
   h << "</table>\n";
}

// campaign.html: the annealing fit's parameters, or why there is none.
void HtmlAnnealing(std::ostringstream &h, Campaign &c)
{
   const SummaryOptions &opt = c.opt;
   Summary &summary = c.summary;
   AnnealingFit &fit = c.fit;
   h << "<h2>Annealing</h2>\n";
   if (summary.fitted) {
      h << "<p>" << (opt.order == 1 ? "First" : "Second") << "-order model, " << Html(summary.fitNote)
        << ", chi2/ndf = " << Num(fit.GetChi2(), "%.3g") << "/" << fit.GetNDF();
      // A scale of 1 means the uncertainties were left as they are, so it is not mentioned.
      if (fit.GetUncertaintyScale() > 1)
         h << "; uncertainties scaled by sqrt(chi2/ndf) = " << Num(fit.GetUncertaintyScale(), "%.3g");
      if (fit.HasTemperature())
         h << "; times at " << Num(fit.GetTemperature()) << " C scaled to " << Num(fit.GetReferenceTemperature())
           << " C with E<sub>a</sub> = " << Num(fit.GetActivationEnergy(AnnealingFit::kTauA)) << " eV (beneficial), "
           << Num(fit.GetActivationEnergy(AnnealingFit::kTauY)) << " eV (reverse)";
      h << ".</p>\n<table id=\"annealing\">\n<tr><th>parameter</th><th>value</th><th>uncertainty</th><th>unit</th>"
           "</tr>\n";
      for (int i = 0; i < AnnealingFit::kNPar; i++)
         h << "<tr><th>" << AnnealingFit::GetParName(i) << "</th><td class=\"num\">" << Num(fit.GetParameter(i), "%.4g")
           << "</td><td class=\"num\">" << Num(fit.GetError(i), "%.2g") << "</td><td>" << AnnealingFit::GetParUnit(i)
           << "</td></tr>\n";
      h << "</table>\n";
   } else {
      h << "<p id=\"annealing-note\">" << Html(summary.fitNote) << ".</p>\n";
   }
}

// campaign.html: the plots inline; false when one cannot be read.
bool HtmlPlots(std::ostringstream &h, Campaign &c, std::string &reason)
{
   Summary &summary = c.summary;
   std::vector<Plot> &plots = c.plots;
   h << "<h2>Plots</h2>\n";
   // The PNG files must be complete by now, which is why WriteSummary calls FinishPlots before
   // building the page.
   for (const Plot &p : plots) {
      std::string png;
      if (!ReadText(p.png, png)) {
         reason = "cannot read the plot " + p.png;
         return false;
      }
      // Recorded only once the file has been read, so written lists plots that exist.
      summary.written.push_back(p.png);
      // The image data goes into the page itself, so the page can be moved without its PNG files.
      // The encoded string is a temporary that lives until the end of this statement, long enough
      // for Data().
      h << "<figure id=\"plot-" << Html(p.name) << "\"><img class=\"plot\" alt=\"" << Html(p.caption)
        << "\" src=\"data:image/png;base64," << TBase64::Encode(png.data(), (Int_t)png.size()).Data()
        << "\"><figcaption>" << Html(p.caption) << "</figcaption></figure>\n";
   }
   return true;
}

// campaign.html: the counts, the results, the failed files, the annealing, the plots.
bool CampaignHtml(Campaign &c, std::string &html, std::string &reason)
{
   const std::vector<Job> &jobs = c.jobs;
   std::vector<Row> &rows = c.rows;
   std::vector<std::pair<size_t, std::string>> &failed = c.failed;
   // The page is built here and handed over only at the end, so html is unchanged when a plot
   // cannot be read.
   std::ostringstream h;
   h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>DriftKit campaign: "
     << jobs.size() << " files</title>\n<style>\n"
        "body{font-family:sans-serif;margin:2em;max-width:1100px}table{border-collapse:collapse;margin:1em 0}"
        "th,td{border:1px solid #bbb;padding:3px 8px;text-align:left}th{background:#eee}"
        "td.num{text-align:right}.failed{color:#a00}.status-ok{color:#070}img.plot{max-width:100%}"
        "figure{margin:1em 0}\n</style>\n</head>\n<body>\n";
   // Results can outnumber files, as each channel has its own row: five jobs, one of them failed
   // and the others with two channels each, give "8 results of 4 files analysed, 1 failed".
   h << "<h1>Campaign: " << jobs.size() << " files</h1>\n<p id=\"counts\">" << rows.size() << " results of "
     << (jobs.size() - failed.size()) << " files analysed, " << failed.size() << " failed.</p>\n";
   HtmlRows(h, c);
   if (!failed.empty()) {
      h << "<h2>Files that failed</h2>\n<table id=\"failed\">\n<tr><th>file</th><th>exit status</th><th>reason</th>"
           "</tr>\n";
      for (const auto &f : failed)
         h << "<tr class=\"failed\"><td>" << Html(jobs[f.first].input) << "</td><td>" << jobs[f.first].exitCode
           << "</td><td>" << Html(f.second) << "</td></tr>\n";
      h << "</table>\n";
   }
   HtmlAnnealing(h, c);
   if (!HtmlPlots(h, c, reason))
      return false;
   // marks the page once every plot has been decoded, for a browser check
   h << "<script>\nwindow.addEventListener('load', function () {\n"
        "  var imgs = document.querySelectorAll('img.plot'), ok = 0;\n"
        "  for (var i = 0; i < imgs.length; i++) if (imgs[i].complete && imgs[i].naturalWidth > 0) ok++;\n"
        "  document.body.setAttribute('data-plots-loaded', ok + '/' + imgs.length);\n"
        "});\n</script>\n</body>\n</html>\n";
   html = h.str();
   return true;
}

} // namespace

// The steps depend on each other: rows are collected, ordered by time, converted to |Neff|,
// fitted, plotted and then written. On failure it returns false with reason set, and files already
// written stay in place and are listed in summary.written.
bool WriteSummary(const std::vector<Job> &jobs, const std::string &out, const SummaryOptions &opt, Summary &summary,
                  std::string &reason)
{
   // Clears whatever an earlier call left in the caller's object, the written list included.
   summary = Summary();
   summary.files = (int)jobs.size();
   if (!CanWrite(out, reason))
      return false;
   Campaign c(jobs, out, opt, summary);
   CollectRows(c);
   summary.failed = (int)c.failed.size();
   summary.rows = (int)c.rows.size();
   OrderByTime(c.rows);

   // |Neff| and the annealing fit, on the rows of one channel (the one with most points)
   if (std::isfinite(opt.temperature_C))
      c.fit.SetTemperature(opt.temperature_C, opt.reference_C, opt.eaBeneficial, opt.eaReverse);
   if (c.thick) {
      NeffOfRows(c);
      FitAnnealing(c);
   } else {
      summary.fitNote = "not fitted: no detector thickness given";
   }
   // After the fit, because PlotNeff draws the fitted curve. With forkPlots a child may still be
   // drawing while the JSON and CSV are written.
   MakePlots(c);

   const std::string jsonPath = out + "/campaign.json", csvPath = out + "/campaign.csv",
                     htmlPath = out + "/campaign.html";
   // From here to the FinishPlots call below, each early return has to call FinishPlots first, or
   // the child would be left without being waited for.
   if (!WriteText(jsonPath, CampaignJson(c).dump(2) + "\n", reason)) {
      FinishPlots(c);
      return false;
   }
   summary.written.push_back(jsonPath);
   if (!WriteText(csvPath, CampaignCsv(c), reason)) {
      FinishPlots(c);
      return false;
   }
   summary.written.push_back(csvPath);
   FinishPlots(c);
   std::string html;
   // The page is written only if it could be built; both calls fill reason when they fail.
   if (!CampaignHtml(c, html, reason) || !WriteText(htmlPath, html, reason))
      return false;
   summary.written.push_back(htmlPath);
   return true;
}

// Runs the plotting once on invented rows in a directory of its own and deletes the results.
// Nothing is reported back: what remains is the state that ROOT has set up in this process.
void PrepareSummary(const std::string &dir, const SummaryOptions &opt)
{
   const std::string tmp = dir + "/.driftkit-summary-" + std::to_string(getpid());
   // If the directory cannot be made, or already exists, the preparation is skipped without a
   // message.
   if (mkdir(tmp.c_str(), 0755) != 0)
      return;
   const std::vector<Job> none;
   Summary summary;
   SummaryOptions here = opt;
   // The drawing must happen in this process, since what a child sets up is lost when it ends. It
   // also means that there is no child to wait for, so FinishPlots is not needed.
   here.forkPlots = false;
   Campaign c(none, tmp, here, summary);
   // two made-up files of a series: a depletion voltage with its error an hour apart
   for (int k = 0; k < 2; k++) {
      Row r;
      // Set directly, as OrderByTime is not called here. The voltages are 100 and 90; the trapping
      // time is left unset, so it gives no plot.
      r.hours = k;
      r.main[0].value = 100 - 10 * k;
      r.main[0].uncertainty = 2;
      r.main[0].status = "ok";
      c.rows.push_back(r);
   }
   if (c.thick)
      NeffOfRows(c);
   MakePlots(c);
   // The directory must be empty for rmdir to remove it, so the plots go first.
   for (const Plot &p : c.plots)
      unlink(p.png.c_str());
   rmdir(tmp.c_str());
}

} // namespace dkcampaign


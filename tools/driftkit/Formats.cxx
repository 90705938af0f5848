// driftkit: the table of file kinds and their detectors.
//
// A kind is one row of Kinds(): its name for --format, a detector that says
// how sure it is that an input is of its kind, and the analysis of that kind.
// Adding a kind is one detector, one analysis function and one row here. The
// detectors ask the descriptions of the formats (src/formats) and look at the
// first bytes of a file only.
#include "Cli.h"

#include "FileOpen.h"
#include "NumberedFormat.h"
#include "RecordFormat.h"
#include "ScanFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace dkcli {

namespace {

// Bytes of a file the detectors see.
constexpr size_t kHeadBytes = 8192;

int DetectTct(const Input &in)
{
   const dkfmt::tct::Look *look = in.Tct();
   return look ? dkfmt::tct::Sureness(*look, false) : 0;
}

int DetectTctMulti(const Input &in)
{
   const dkfmt::tct::Look *look = in.Tct();
   return look ? dkfmt::tct::Sureness(*look, true) : 0;
}

int DetectNumbered(const Input &in)
{
   if (in.stem.empty())
      return 0;
   dkfmt::numbered::Header h;
   dkfmt::numbered::ParseHeader(in.head, h);
   return h.hasBegin || h.hasPoints ? 2 : 1;
}

int DetectScan(const Input &in)
{
   return in.path.empty() || dkfmt::scan::FormOf(in.head) < 0 ? 0 : 2;
}

int DetectRecord(const Input &in)
{
   if (in.path.empty())
      return 0;
   const int given = in.recordType;
   if (given >= 0) { // the header type given: its header must make sense, a whole event follow it
      const std::vector<int> fit = dkfmt::record::TypesThatFit(in.head, in.size, false);
      return std::find(fit.begin(), fit.end(), given) != fit.end() ? 2 : 0;
   }
   return dkfmt::record::TypesThatFit(in.head, in.size, true).size() == 1 ? 2 : 0;
}

// A bias scan: its depletion voltage is fitted in closed form; the lines over
// given intervals and the trapping time's slope are ROOT's linear fits.
bool BiasScanFits(const Options &opt)
{
   return opt.tau || opt.rise.Given() || opt.plateau.Given();
}

// Edges (error functions) and spectra (Landau-Gauss) are fitted by Minuit.
bool AlwaysFits(const Options &)
{
   return true;
}

} // namespace

const dkfmt::tct::Look *Input::Tct() const
{
   if (tctState_ == 0) {
      std::string why;
      tctState_ = !path.empty() && dkfmt::tct::LookAt(path, tct_, why) ? 1 : -1;
   }
   return tctState_ > 0 ? &tct_ : nullptr;
}

const std::vector<Kind> &Kinds()
{
   // Order matters only when two detectors are equally sure: the first wins.
   static const std::vector<Kind> kinds = {
       {"tct", "TCT file, single channel (one waveform per bias voltage)", DetectTct, AnalyseTCT, BiasScanFits},
       {"numbered", "numbered single-waveform files STEM1.txt, STEM2.txt, ...", DetectNumbered, AnalyseNumbered,
        BiasScanFits},
       {"tct-multi", "TCT file, multi-channel (a block of columns per channel)", DetectTctMulti, AnalyseTCTMulti,
        BiasScanFits},
       {"scan", "position-sensitive scan file (text or binary)", DetectScan, AnalyseScan, AlwaysFits},
       {"multi", "multi-event record (header type 0 ... 4; --type N or --format multi:N)", DetectRecord, AnalyseRecord,
        AlwaysFits},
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
   std::string first; // the file whose beginning the detectors see
   struct stat st;
   if (stat(arg.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
         reason = arg + " is a directory";
         return false;
      }
      if (!S_ISREG(st.st_mode)) {
         reason = arg + " is not a regular file";
         return false;
      }
      in.path = arg;
      in.size = st.st_size;
      first = arg;
      in.stem = dkfmt::numbered::StemOf(arg); // STEM<k>.txt given: the stem of its numbered series
   } else if (errno == ELOOP) {
      reason = "cannot open " + arg + ": " + strerror(ELOOP);
      return false;
   } else if (dkfmt::numbered::Count(arg) > 0) {
      in.stem = arg;
      first = arg + "1.txt";
   } else {
      reason = "cannot open " + arg + ": " + strerror(ENOENT) + " (nor numbered files " + arg + "1.txt, ...)";
      return false;
   }
   if (!in.stem.empty())
      dkfmt::numbered::Count(in.stem, &in.size);
   long long size = 0;
   std::string why;
   if (!dkfmt::ReadHead(first, kHeadBytes, in.head, size, why)) {
      reason = "cannot open " + first + ": " + why;
      return false;
   }
   if (size == 0) {
      reason = first + " is empty";
      return false;
   }
   return true;
}

} // namespace dkcli

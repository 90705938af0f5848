// The numbered single-waveform files STEM1.txt, STEM2.txt, ... (internal
// header): a keyed header up to the token BEGIN, then time and amplitude pairs.
// Read by MeasureWF(NumOfFiles, stem); the program reports the header keys.
#ifndef DRIFTKIT_NUMBEREDFORMAT_H
#define DRIFTKIT_NUMBEREDFORMAT_H

#include <string>
#include <vector>

namespace dkfmt {
namespace numbered {

// The keyed header of one file, up to BEGIN (keys as the files spell them:
// ":start", ":Bias Volatge:", ":Points", ":Detla t[ns]", ":desired temperature[C]").
struct Header {
   std::string date; // the :start value, e.g. 12/05/2009
   double voltage = 0, temperature = 0, period_ns = 0, firstTime_ns = 0;
   long long points = 0;
   bool hasVoltage = false, hasPoints = false, hasPeriod = false, hasBegin = false, hasFirstTime = false;
   std::string text; // the header text before BEGIN
};

// Parses the header of the text (the first bytes of a file suffice); false when it has no BEGIN.
bool ParseHeader(const std::string &text, Header &h);

// Number of regular files stem1.txt, stem2.txt, ... that exist, counted from 1; their bytes in `bytes`.
int Count(const std::string &stem, long long *bytes = nullptr);

// The numbers k of the regular files stem<k>.txt in stem's directory, ascending
// (a series with gaps: 1, 2, 3, 5, 6).
std::vector<int> Present(const std::string &stem);

// The numbers between 1 and the highest present one whose file is missing.
std::vector<int> Missing(const std::vector<int> &present);

// The stem of a numbered file's name "STEM<k>.txt" when stem1.txt exists, else "".
std::string StemOf(const std::string &name);

} // namespace numbered
} // namespace dkfmt

#endif

// driftkit: what the program reads from the files itself, besides the library's
// readers: the header values for the report and the layout the detectors look at.
#ifndef DRIFTKIT_FORMATS_H
#define DRIFTKIT_FORMATS_H

#include <string>
#include <vector>

namespace dkcli {

// Lines 1 to 6 of a TCT file, the number of data rows after them and the free text.
struct TctHeader {
   double date[6] = {0, 0, 0, 0, 0, 0}; // day, month, year, hour, minute, second
   double line2[2] = {0, 0};            // frequency and GeneralVar (channels and type of generation when multi-channel)
   double t0 = 0, dt = 0;               // as written: both in s (dt < 1e-6) or both in ns
   long long P = 0, N = 0;              // samples per waveform, voltages
   std::vector<double> temps, volts, currents;
   long long rows = 0;                  // data rows of N numbers after line 6
   std::string freeText;                // what follows the data rows
   bool lists = false;                  // lines 4 to 6 were read
};

// Reads lines 1 to 3 (and, with full text, everything else); false when they are not a TCT header.
bool ParseTctHeader(const std::string &text, TctHeader &h, bool full);

// The keyed header of a numbered single-waveform file, up to BEGIN.
struct NumberedHeader {
   std::string date;      // the :start value, e.g. 12/05/2009
   double voltage = 0, temperature = 0, period_ns = 0, firstTime_ns = 0;
   long long points = 0;
   bool hasVoltage = false, hasPoints = false, hasPeriod = false, hasBegin = false, hasFirstTime = false;
   std::string text;      // the header text before BEGIN
};

bool ParseNumberedHeader(const std::string &text, NumberedHeader &h);

// Number of files stem1.txt, stem2.txt, ... that exist, counted from 1.
int CountNumbered(const std::string &stem, long long *bytes = nullptr);

bool ReadFileText(const std::string &path, std::string &text, std::string &reason);

} // namespace dkcli

#endif

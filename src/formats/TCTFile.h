// A look at a TCT file without reading its samples (internal header): the six
// header lines from the file's first bytes, the free text after the last row
// from its last bytes, and how many blocks of P rows (channels) its size holds.
// What a program needs to tell single- from multi-channel files and to report
// the header; the samples themselves are read by the classes' readers
// (TCTFormat.h). Memory and time are bounded whatever the file's size.
#ifndef DRIFTKIT_TCTFILE_H
#define DRIFTKIT_TCTFILE_H

#include <string>
#include <vector>

namespace dkfmt {
namespace tct {

// Lines 1 to 6 of a TCT file, as written.
struct Header {
   double date[6] = {0, 0, 0, 0, 0, 0}; // day, month, year, hour, minute, second
   double line2[2] = {0, 0};            // frequency and GeneralVar (channels and type of generation when multi-channel)
   double t0 = 0, dt = 0;               // both in s (dt < 1e-6) or both in ns
   long long P = 0, N = 0;              // samples per waveform, voltages
   std::vector<double> temps, volts, currents;
   bool lists = false; // lines 4 to 6 were read
};

// Lines 1 to 3 (date, line 2, time base) and, when they are there, 4 to 6 of
// the text; false when lines 1 to 3 are not those of a TCT file. `headBytes`:
// where line 7 (the first row) starts, when lines 4 to 6 were read.
bool ParseHeaderLines(const std::string &text, Header &h, size_t *headBytes = nullptr);

struct Look {
   Header header;
   long long size = 0; // bytes of the file
   double blocks =
       0; // blocks of P rows the file holds: counted in small files, estimated from the row size in large ones
   long long rows = -1;  // data rows counted (small files), -1 when estimated
   std::string freeText; // what follows the last row of N numbers
};

// Reads the first and the last bytes of the file; false (with `why`) when it
// cannot be opened or its first lines are not a TCT header.
bool LookAt(const std::string &path, Look &look, std::string &why);

// How sure it is that the look is of a single-channel (multi = false) or a
// multi-channel file: 2 surely, 1 could be, 0 not.
int Sureness(const Look &look, bool multi);

} // namespace tct
} // namespace dkfmt

#endif

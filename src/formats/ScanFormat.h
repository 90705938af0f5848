// The position-sensitive scan file (internal header): which of its three forms
// a file's first bytes are. Text: the type code (11, 22, 33 or 51), then date,
// abstime and the three grid lines (x0 dx Nx, y0 dy Ny, z0 dz Nz). Binary: the
// same numbers as 4-byte floats, big- or little-endian words, the type code in
// word 0 and whole grid counts in words 10, 13 and 16. Read by PSTCT, which
// takes the binary header's word positions from here.
#ifndef DRIFTKIT_SCANFORMAT_H
#define DRIFTKIT_SCANFORMAT_H

#include <string>

namespace dkfmt {
namespace scan {

// The binary header, in 4-byte words from 0: the type code; the date (6 words)
// and the absolute time; the grid x0 dx Nx, y0 dy Ny, z0 dz Nz; the channels'
// on/off flags (4 in the types with texts, else 3); then NU1 and its NU1
// voltages, NU2 and its NU2 voltages; t0, dt and the points NP; in the types
// with texts the temperature and the source, then three texts (user, sample,
// comment), each a 4-byte length and its bytes. The reader takes the numbers
// from the first kHeaderWords words.
constexpr int kTypeWord = 0, kDateWord = 1, kDateWords = 6, kAbsTimeWord = 7;
constexpr int kGridWord = 8; // x0 dx Nx, y0 dy Ny, z0 dz Nz
constexpr int kNxWord = kGridWord + 2, kNyWord = kGridWord + 5, kNzWord = kGridWord + 8;
constexpr int kFlagWord = 17;
constexpr int kHeaderWords = 200;
// t0 and dt of a binary header beyond this (in s) are stored in ns.
constexpr double kSecondsUpTo = 0.001;
// The types whose header ends with the temperature, the source and the texts.
inline bool HasTexts(int type)
{
   return type == 33 || type == 51;
}
// Channels' on/off flags in the header of a type.
inline int Flags(int type)
{
   return HasTexts(type) ? 4 : 3;
}
bool IsTypeCode(double t);
// 0 text, 1 binary with big-endian words, 2 with little-endian words (the PSTCT
// reader's Bin argument); -1 not a scan file.
int FormOf(const std::string &head);

} // namespace scan
} // namespace dkfmt

#endif

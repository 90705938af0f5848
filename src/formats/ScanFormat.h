// The position-sensitive scan file (internal header): which of its three forms
// a file's first bytes are. Text: the type code (11, 22, 33 or 51), then date,
// abstime and the three grid lines (x0 dx Nx, y0 dy Ny, z0 dz Nz). Binary: the
// same numbers as 4-byte floats, big- or little-endian words, the type code in
// word 0 and whole grid counts in words 10, 13 and 16. Read by PSTCT.
#ifndef DRIFTKIT_SCANFORMAT_H
#define DRIFTKIT_SCANFORMAT_H

#include <string>

namespace dkfmt {
namespace scan {

// Words of the binary header (from 0): the type code and the grid counts.
constexpr int kTypeWord = 0, kNxWord = 10, kNyWord = 13, kNzWord = 16;
bool IsTypeCode(double t);
// 0 text, 1 binary with big-endian words, 2 with little-endian words (the PSTCT
// reader's Bin argument); -1 not a scan file.
int FormOf(const std::string &head);

} // namespace scan
} // namespace dkfmt

#endif

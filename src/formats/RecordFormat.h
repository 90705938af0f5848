// The multi-event record (internal header): a binary header of one of five
// layouts (types 0 ... 4), then the events back to back, each NumCh channel
// blocks of Points 4-byte IEEE floats. Read by MultiWF; the program asks
// TypesThatFit which layouts fit a file.
//
//  type  header bytes   byte order     words (from 0)
//   0    44             big-endian     date[0..4], t0 [s], dt [s], points, U, I, T
//   1    16             big-endian     t0 - dt*first, dt [s], first, first + points
//   2    40 + 12 nU     big-endian     date[0..4], t0, dt [s], points, events per U, nU; then nU U, nU I, nU T
//   3    120            little-endian  date[0..4], -, t0, dt [ns], points, ..., channels (14), events (17),
//                                      U (18..21), I (22..25), T (26..29)
//   4    3000           big-endian     date[0..4], channels, nU, events per U, -, -, points, t0, dt [ns],
//                                      U (25..), I (85..), T (145..), free text at byte 1000
#ifndef DRIFTKIT_RECORDFORMAT_H
#define DRIFTKIT_RECORDFORMAT_H

#include <cstddef>
#include <string>
#include <vector>

namespace dkfmt {
namespace record {

constexpr int kTypes = 5;
// Bytes of the fixed part of the header of each type (type 2: plus 12 per voltage).
constexpr int kFixedBytes[kTypes] = {44, 16, 40, 120, 3000};
// Most voltages (type 3: channels) a header of each type holds.
constexpr int kMaxVoltages[kTypes] = {1, 1, 266, 4, 60};
// Bytes of the whole header; nU: voltages of a type-2 header.
inline long long HeaderBytes(int type, int nU)
{
   return type == 2 ? 40 + 12LL * nU : kFixedBytes[type];
}
// Words are big-endian except in type 3.
inline bool BigEndian(int type)
{
   return type != 3;
}
// The header type of a header size (HeaderSize): 44, 16, 120, 3000, else 2.
int TypeOfHeaderBytes(long long bytes);
// Word n of a header in the byte order given, whatever the host's.
float Word(const unsigned char *header, int n, bool bigEndian);
// Word n of the header bytes `head` as a double; false when the header is shorter or the word not finite.
bool WordAt(const std::string &head, size_t n, bool bigEndian, double &v);

// Channels per event of a header of type `type` (1 for types 0 ... 2 and when
// the header gives no plausible count).
int Channels(const std::string &head, int type);
// The header types whose header (the first bytes `head` of a file of `fileBytes`
// bytes) makes sense — a month 1 ... 12, whole counts, a sampling period of an
// oscilloscope (1 fs ... 1 ms) — and is followed by at least one whole event;
// with `exact` the data after the header must be whole events, as many as the
// header counts when it counts them.
std::vector<int> TypesThatFit(const std::string &head, long long fileBytes, bool exact = true);

} // namespace record
} // namespace dkfmt

#endif

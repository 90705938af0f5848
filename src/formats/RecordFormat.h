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

// What a word of the header holds; the counts of a header are listed in the
// order the reader checks them.
enum class Count { Points, Channels, Voltages, EventsPerVoltage, Events };

// The layout of the header of one type: words from 0, -1 where the type has none.
struct Layout {
   int fixedBytes;  // bytes of the fixed part (type 2: then 12 bytes per voltage)
   bool bigEndian;  // byte order of every word
   int maxVoltages; // most voltages (type 3: channels) the header holds
   int date;        // first of the five date words (the month is the second)
   int start;       // t0 [s] (type 1: t0 - dt * first)
   int step;        // the sampling period
   bool stepInNs;   // the period is stored in ns instead of s
   int first;       // type 1: the index of the first sample; points = its points word - this word
   struct Counted {
      Count what;
      int word;
   } counts[4];
   int nCounts;
   bool voltagesAreChannels; // type 3: one voltage per channel, one event each
   bool eventsFromVoltages;  // type 4: events = events per voltage x voltages
   int voltage;              // first voltage, -1 none; then the currents and the temperatures
   int listStride;           // words from one list (U, I, T) to the next; 0: as many as voltages, the
                             // lists after the fixed words (type 2)
   int comment;              // byte of the free text, -1 none
   int commentBytes;         // its bytes (the reader ends them with a zero)
};

// The five layouts, one line each as in the table above.
inline constexpr Layout kLayouts[kTypes] = {
    {44, true, 1, 0, 5, 6, false, -1, {{Count::Points, 7}}, 1, false, false, 8, 1, -1, 0},
    {16, true, 1, -1, 0, 1, false, 2, {{Count::Points, 3}}, 1, false, false, -1, 0, -1, 0},
    {40,
     true,
     266,
     0,
     5,
     6,
     false,
     -1,
     {{Count::Points, 7}, {Count::EventsPerVoltage, 8}, {Count::Voltages, 9}},
     3,
     false,
     false,
     10,
     0,
     -1,
     0},
    {120,
     false,
     4,
     0,
     6,
     7,
     true,
     -1,
     {{Count::Points, 8}, {Count::Channels, 14}, {Count::Events, 17}},
     3,
     true,
     false,
     18,
     4,
     -1,
     0},
    {3000,
     true,
     60,
     0,
     11,
     12,
     true,
     -1,
     {{Count::Channels, 5}, {Count::Voltages, 6}, {Count::EventsPerVoltage, 7}, {Count::Points, 10}},
     4,
     false,
     true,
     25,
     60,
     1000,
     1999},
};
inline const Layout &LayoutOf(int type)
{
   return kLayouts[type];
}

// The voltages, currents and temperatures follow the fixed words (type 2).
inline bool HasVoltageTable(const Layout &l)
{
   return l.voltage >= 0 && l.listStride == 0;
}
// Bytes of the whole header; nU: voltages of a type-2 header.
inline long long HeaderBytes(int type, int nU)
{
   const Layout &l = LayoutOf(type);
   return HasVoltageTable(l) ? l.fixedBytes + 12LL * nU : l.fixedBytes;
}
// Words are big-endian except in type 3.
inline bool BigEndian(int type)
{
   return LayoutOf(type).bigEndian;
}
// The word of a header of layout `l` that holds `what`, -1 when none does.
inline int WordOf(const Layout &l, Count what)
{
   for (int k = 0; k < l.nCounts; k++)
      if (l.counts[k].what == what)
         return l.counts[k].word;
   return -1;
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

// Colour tables and styles shared by the plots of the library (internal header).
#ifndef DRIFTKIT_PLOTSTYLE_H
#define DRIFTKIT_PLOTSTYLE_H

#include "Rtypes.h"

namespace dkplot {

// Colours of the successive lines of a legend and of the successive waveforms
// of multi-waveform plots; a legend holds at most kLegendColours lines.
constexpr Int_t kLegendColours = 66;
constexpr Int_t kLegendColour[kLegendColours] = {
   1, 2, 3, 4, 6, 7, 13, 28, 30, 34, 38, 40, 31, 46, 49,
   1, 2, 3, 4, 6, 7,
   1, 2, 3, 4, 6, 7, 13, 28, 30, 34, 38, 40, 31, 46, 49,
   1, 2, 3, 4, 5, 6, 7,
   1, 2, 3, 4, 5, 6, 7, 13, 28, 30, 34, 38, 40, 31, 46, 49,
   1, 2, 3, 4, 5, 6, 7};

// Colours of the one-curve-per-voltage plots of the trapping and timing analyses.
constexpr Int_t kColoriSize = 69;
constexpr Int_t kColori[kColoriSize] = {
   1, 2, 3, 4, 5, 6, 7, 13, 28, 30, 34, 38, 40, 31, 46, 49,
   1, 2, 3, 4, 5, 6, 7,
   1, 2, 3, 4, 5, 6, 7, 13, 28, 30, 34, 38, 40, 31, 46, 49,
   1, 2, 3, 4, 5, 6, 7,
   1, 2, 3, 4, 5, 6, 7, 13, 28, 30, 34, 38, 40, 31, 46, 49,
   1, 2, 3, 4, 5, 6, 7};

// Entry k of a table, repeating the table beyond its end (k >= 0).
inline Int_t LegendColour(Int_t k) { return kLegendColour[(k < 0 ? 0 : k) % kLegendColours]; }
inline Int_t Colori(Int_t k) { return kColori[(k < 0 ? 0 : k) % kColoriSize]; }

} // namespace dkplot

#endif

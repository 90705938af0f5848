// Colour tables and styles shared by the plots of the library (internal header).
#ifndef DRIFTKIT_PLOTSTYLE_H
#define DRIFTKIT_PLOTSTYLE_H

#include "Rtypes.h"
#include "TString.h"

#include <cstring>

class TGraph;
class TH1;
class TPaveText;
class TText;

namespace dkplot {

// Colours of the successive lines of a legend and of the successive waveforms
// of multi-waveform plots; a legend holds at most kLegendColours lines.
constexpr Int_t kLegendColours = 66;
constexpr Int_t kLegendColour[kLegendColours] = {1,  2,  3,  4,  6,  7,  13, 28, 30, 34, 38, 40, 31, 46, 49, 1,  2,
                                                 3,  4,  6,  7,  1,  2,  3,  4,  6,  7,  13, 28, 30, 34, 38, 40, 31,
                                                 46, 49, 1,  2,  3,  4,  5,  6,  7,  1,  2,  3,  4,  5,  6,  7,  13,
                                                 28, 30, 34, 38, 40, 31, 46, 49, 1,  2,  3,  4,  5,  6,  7};

// Colours of the one-curve-per-voltage plots of the trapping and timing analyses.
constexpr Int_t kColoriSize = 69;
constexpr Int_t kColori[kColoriSize] = {1, 2, 3, 4, 5, 6, 7, 13, 28, 30, 34, 38, 40, 31, 46, 49, 1, 2, 3, 4, 5, 6, 7,
                                        1, 2, 3, 4, 5, 6, 7, 13, 28, 30, 34, 38, 40, 31, 46, 49, 1, 2, 3, 4, 5, 6, 7,
                                        1, 2, 3, 4, 5, 6, 7, 13, 28, 30, 34, 38, 40, 31, 46, 49, 1, 2, 3, 4, 5, 6, 7};

// Colours of the successive curves of the overlays of events and of sets of a
// series, and of their legend lines.
constexpr Int_t kOverlayColours = 23;
constexpr Int_t kOverlayColour[kOverlayColours] = {1,  2,  3,  4,  5, 6, 7, 13, 28, 30, 34, 38,
                                                   40, 31, 46, 49, 1, 2, 3, 4,  5,  6,  7};

// Entry k of a table, repeating the table beyond its end (k >= 0).
inline Int_t OverlayColour(Int_t k)
{
   return kOverlayColour[(k < 0 ? 0 : k) % kOverlayColours];
}
inline Int_t LegendColour(Int_t k)
{
   return kLegendColour[(k < 0 ? 0 : k) % kLegendColours];
}
inline Int_t Colori(Int_t k)
{
   return kColori[(k < 0 ? 0 : k) % kColoriSize];
}

// --- looks that read well by default ------------------------------------
// Margins of the current pad that hold the axis titles and labels: the left
// margin grows to at least 0.13 and the bottom margin to at least 0.12 (larger
// margins are kept).
void RoomForTitles();
// Look of a waveform copy that the library has just drawn on the current pad
// with option `opt` (only for copies and scratch histograms owned by the pad,
// never for a stored waveform): no statistics box; with no drawing style in the
// option (empty or only "SAME") the copy drops its squared weights, so that ROOT
// paints it as a line instead of one error bar per bin; without "SAME" it is the
// frame, and the pad gets room for its titles.
void WaveLook(TH1 *copy, Option_t *opt);
// Look of a waveform a reader makes, kept by every copy of it: no statistics box,
// and the draw option "HIST", so that drawn without an option it paints as a line.
void WaveDefaults(TH1 *wave);

// Draws a graph with option `opt` ("APL", "ALP", ...), gives its frame histogram
// the axis titles, draws the frame and then the graph again (the frame exists
// only once the graph has been drawn).
void DrawGraphFramed(TGraph *g, Option_t *opt, const char *xtitle, const char *ytitle);

// --- legend box ---------------------------------------------------------
// The box sits inside the displayed range of the frame histogram `ch`: x from
// 60 % to 90 % between the centres of its first and last displayed bins (a zoom
// is respected), y from 35 % to 95 % between the minimum and maximum of its
// contents. Corners in the axis units, single precision.
void LegendBoxCorners(TH1 *ch, Float_t &x1, Float_t &y1, Float_t &x2, Float_t &y2);
// A new TPaveText with those corners and the option "br" (not drawn; the caller owns it).
TPaveText *NewLegendBox(TH1 *ch);
// Adds line k of a legend: text colour LegendColour(k) (the sequence repeats
// after 66 lines), text size 0.05.
TText *AddLegendLine(TPaveText *box, Int_t k, const char *text);

// "prefix value suffix", e.g. "U= 100  V" (the suffix brings its own blank).
// The texts are read up to their terminating NUL or the end of the array, so a
// completely filled label array is never read past; the line has no length limit.
template <size_t NP, size_t NS> TString LegendLineText(const char (&prefix)[NP], Int_t value, const char (&suffix)[NS])
{
   TString line(prefix, strnlen(prefix, NP));
   line += TString::Format(" %d ", value);
   line.Append(suffix, strnlen(suffix, NS));
   return line;
}

} // namespace dkplot

#endif

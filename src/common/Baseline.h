// The baseline before the laser fires (internal header): the mean of a
// waveform's bins that end at or before t = 0 ns. Unlike
// MeasureWF::CorrectBaseLine, which includes the bin holding 0 ns, no bin that
// may hold the rising edge enters the mean, whatever the binning. One step for
// every analysis of the program (bias scans, scans, records).
#ifndef DRIFTKIT_BASELINE_H
#define DRIFTKIT_BASELINE_H

#include "BinArrays.h"

#include "TAxis.h"
#include "TH1.h"

namespace dkbase {

// Bins (from bin 1) that end at or before 0 on the axis.
inline int BinsBefore0(const TAxis &axis)
{
   int last = 0;
   while (last < axis.GetNbins() && axis.GetBinUpEdge(last + 1) <= 0)
      last++;
   return last;
}

// The mean of bins 1 ... last of the contents (bin 0 the underflow), summed in four
// interleaved parts that the processor adds at once (a record's events take it for
// each of their channels, hundreds of bins each).
inline double MeanOfFirst(const float *contents, int last)
{
   double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
   int b = 1;
   for (; b + 3 <= last; b += 4) {
      s0 += contents[b];
      s1 += contents[b + 1];
      s2 += contents[b + 2];
      s3 += contents[b + 3];
   }
   for (; b <= last; b++)
      s0 += contents[b];
   return last > 0 ? ((s0 + s1) + (s2 + s3)) / last : 0;
}

// Subtracts the mean before 0 ns from every bin of w, leaving it as
// SetBinContent bin by bin would; false (w unchanged) when fewer than two bins
// lie before 0 ns.
inline bool SubtractBefore0(TH1 &w)
{
   const int last = BinsBefore0(*w.GetXaxis());
   if (last < 2)
      return false;
   const dkbins::Contents x(&w);
   double sum = 0;
   for (int b = 1; b <= last; b++)
      sum += x(b);
   const double base = sum / last;
   if (const Float_t *c = dkbins::ContentsOf(&w))
      dkbins::SetContents(&w, 1, w.GetNbinsX(), [&](Int_t b) { return c[b] - base; });
   else
      dkbins::SetContents(&w, 1, w.GetNbinsX(), [&](Int_t b) { return x(b) - base; });
   return true;
}

} // namespace dkbase

#endif

// Checks of waveforms read back from ROOT files.
#include "WaveCheck.h"

#include "TArrayD.h"
#include "TAxis.h"

#include <cmath>

namespace dkcheck {

std::string WaveFault(const TH1 *h)
{
   if (!h)
      return "no waveform";
   if (h->GetDimension() != 1)
      return "a waveform of " + std::to_string(h->GetDimension()) + " dimensions";
   const TAxis *ax = h->GetXaxis();
   const Int_t n = ax->GetNbins();
   if (n < 1 || n > 2147483645)
      return std::to_string(n) + " bins";
   if (h->GetNcells() != n + 2)
      return std::to_string(h->GetNcells()) + " cells for " + std::to_string(n) + " bins";
   // TH1F, TH1D, ...: the contents array is the histogram's own TArray
   const TArray *cells = dynamic_cast<const TArray *>(h);
   if (cells && cells->GetSize() != n + 2)
      return std::to_string(cells->GetSize()) + " contents for " + std::to_string(n) + " bins";
   const Int_t edges = ax->GetXbins()->GetSize();
   if (edges != 0 && edges != n + 1)
      return std::to_string(edges) + " bin edges for " + std::to_string(n) + " bins";
   if (!std::isfinite(ax->GetXmin()) || !std::isfinite(ax->GetXmax()) || !(ax->GetXmin() < ax->GetXmax()))
      return "a time axis from " + std::to_string(ax->GetXmin()) + " to " + std::to_string(ax->GetXmax());
   const Int_t sumw2 = h->GetSumw2()->GetSize();
   if (sumw2 != 0 && sumw2 != n + 2)
      return std::to_string(sumw2) + " squared weights for " + std::to_string(n) + " bins";
   // the fill buffer: its first entry counts the (weight, x) pairs that follow
   const Double_t *buf = h->GetBuffer();
   if (buf && !(buf[0] >= 0 && 2 * buf[0] + 1 <= h->GetBufferSize()))
      return "a fill buffer of " + std::to_string(h->GetBufferSize()) + " numbers holding " + std::to_string(buf[0]) +
             " entries";
   return "";
}

} // namespace dkcheck

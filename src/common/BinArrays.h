// Bin contents and centres of a waveform read straight from the histogram's
// arrays (internal header), for the analyses' loops over bins: ROOT's per-bin
// accessors are out-of-line or virtual calls with range checks, which cost more
// than the sums they feed. Every value is the same double the accessor gives;
// histograms the arrays cannot stand for (variable bins, buffered fills, other
// classes than TH1F) go through the accessors.
#ifndef DRIFTKIT_BINARRAYS_H
#define DRIFTKIT_BINARRAYS_H

#include "TAxis.h"
#include "TH1.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace dkbins {

// Centres [axis unit] of the bins of one axis; for uniform bins
// xmin + (i - 0.5) * (xmax - xmin) / n, as TAxis::GetBinCenter works it out
// (also for the under- and overflow bins).
class Centres {
public:
   explicit Centres(const TAxis *ax)
      : fAxis(ax), fUniform(ax->GetXbins()->GetSize() == 0), fXmin(ax->GetXmin()),
        fWidth((ax->GetXmax() - ax->GetXmin()) / Double_t(ax->GetNbins()))
   {
   }
   Double_t operator()(Int_t i) const { return fUniform ? fXmin + (i - 0.5) * fWidth : fAxis->GetBinCenter(i); }

private:
   const TAxis *fAxis;
   bool fUniform;
   Double_t fXmin, fWidth;
};

// The contents array of h (bin 0 the underflow, n+1 the overflow), or null when
// the contents must be read through the accessors.
inline const Float_t *ContentsOf(const TH1 *h)
{
   if (!h || h->IsA() != TH1F::Class() || h->GetBuffer())
      return nullptr;
   const TH1F *f = static_cast<const TH1F *>(h);
   return f->GetSize() == f->GetNcells() ? f->GetArray() : nullptr;
}
inline Float_t *ContentsOf(TH1 *h)
{
   return const_cast<Float_t *>(ContentsOf(static_cast<const TH1 *>(h)));
}

// Bins lo..hi as TH1::Integral(lo, hi) takes them: lo below 0 from 0, hi past
// the overflow bin or below lo up to the overflow bin.
inline void IntegralRange(const TH1 *h, Int_t &lo, Int_t &hi)
{
   const Int_t last = h->GetNbinsX() + 1;
   if (lo < 0)
      lo = 0;
   if (hi > last || hi < lo)
      hi = last;
}

// TH1::Integral(lo, hi) of a one-dimensional histogram: the contents summed in
// double in bin order.
inline Double_t SumContents(TH1 *h, Int_t lo, Int_t hi)
{
   const Float_t *c = ContentsOf(h);
   if (!c)
      return h->Integral(lo, hi);
   IntegralRange(h, lo, hi);
   Double_t sum = 0;
   for (Int_t j = lo; j <= hi; j++)
      sum += c[j];
   return sum;
}

// A histogram with the binning and the contents (under- and overflow included)
// of h, for working on the bins only: no squared weights, statistics, titles or
// attributes; not in any directory. Needs ContentsOf(h).
inline std::unique_ptr<TH1F> BinsOf(const TH1 *h)
{
   const Bool_t add = TH1::AddDirectoryStatus();
   TH1::AddDirectory(kFALSE);
   const TAxis *ax = h->GetXaxis();
   std::unique_ptr<TH1F> b(ax->GetXbins()->GetSize() ? new TH1F("", "", ax->GetNbins(), ax->GetXbins()->GetArray())
                                                      : new TH1F("", "", ax->GetNbins(), ax->GetXmin(), ax->GetXmax()));
   TH1::AddDirectory(add);
   const Float_t *c = ContentsOf(h);
   std::copy(c, c + h->GetNcells(), b->GetArray());
   return b;
}

// Writes value(j) into bins first ... last of h, in bin order, as SetBinContent
// bin by bin leaves the histogram: the contents in single precision, one more
// entry per bin written, the sums of the statistics dropped (recomputed from
// the bins when asked for). value may read bin j of h before it is written.
template <class Value>
void SetContents(TH1 *h, Int_t first, Int_t last, Value value)
{
   if (last < first)
      return;
   Float_t *c = ContentsOf(h);
   const Double_t entries = c ? h->GetEntries() : 0;
   // an entry count that single increments would round differently goes bin by bin
   if (!c || first < 0 || last >= h->GetNcells() || entries != std::floor(entries) || std::fabs(entries) > 1e15) {
      for (Int_t j = first; j <= last; j++)
         h->SetBinContent(j, value(j));
      return;
   }
   for (Int_t j = first; j <= last; j++)
      c[j] = (Float_t)value(j);
   h->SetBinContent(first, c[first]); // the entry and the dropped sums of one call
   h->SetEntries(entries + (last - first + 1));
}

// Content of bin j of h as GetBinContent gives it (j outside 0 ... n+1 taken
// as the nearest of them), through the array when there is one.
class Contents {
public:
   explicit Contents(const TH1 *h) : fHist(h), fArray(ContentsOf(h)), fLast(h->GetNcells() - 1) {}
   Double_t operator()(Int_t j) const
   {
      return fArray ? fArray[std::min(std::max(j, 0), fLast)] : fHist->GetBinContent(j);
   }

private:
   const TH1 *fHist;
   const Float_t *fArray;
   Int_t fLast;
};

// Error of bin j of h as GetBinError gives it (j outside 0 ... n+1 taken as
// the nearest of them): the root of the stored squared weight where there is one.
class Errors {
public:
   explicit Errors(const TH1 *h)
      : fHist(h),
        fSumw2(ContentsOf(h) && h->GetBinErrorOption() == TH1::kNormal && h->GetSumw2N() == h->GetNcells()
                  ? h->GetSumw2()->GetArray()
                  : nullptr),
        fLast(h->GetNcells() - 1)
   {
   }
   Double_t operator()(Int_t j) const
   {
      return fSumw2 ? std::sqrt(fSumw2[std::min(std::max(j, 0), fLast)]) : fHist->GetBinError(j);
   }

private:
   const TH1 *fHist;
   const Double_t *fSumw2;
   Int_t fLast;
};

} // namespace dkbins

#endif

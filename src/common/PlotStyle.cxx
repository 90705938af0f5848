// Legend box shared by the plots of the library.
#include "PlotStyle.h"

#include "TGraph.h"
#include "TH1.h"
#include "TPaveText.h"
#include "TText.h"
#include "TVirtualPad.h"

namespace dkplot {

namespace {

// Option text without "SAME" and blanks, in upper case.
TString StyleOf(Option_t *opt)
{
   TString s = opt ? opt : "";
   // Upper case comes first because ReplaceAll is case-sensitive: "hist same" ends as "HIST",
   // "same" as an empty string.
   s.ToUpper();
   s.ReplaceAll("SAME", "");
   s.ReplaceAll(" ", "");
   return s;
}

bool HasSame(Option_t *opt)
{
   TString s = opt ? opt : "";
   s.ToUpper();
   return s.Contains("SAME");
}

} // namespace

void RoomForTitles()
{
   if (!gPad)
      return;
   if (gPad->GetLeftMargin() < 0.13f)
      gPad->SetLeftMargin(0.13);
   if (gPad->GetBottomMargin() < 0.12f)
      gPad->SetBottomMargin(0.12);
}

void WaveLook(TH1 *copy, Option_t *opt)
{
   if (!copy)
      return;
   copy->SetStats(kFALSE);
   // "E SAME" leaves "E" here, so a copy drawn with explicit error bars keeps its squared weights.
   if (StyleOf(opt).IsNull() && copy->GetSumw2N() > 0)
      copy->Sumw2(kFALSE);
   if (!HasSame(opt))
      RoomForTitles();
}

void WaveDefaults(TH1 *wave)
{
   wave->SetStats(kFALSE);
   wave->SetOption("HIST");
}

void DrawGraphFramed(TGraph *g, Option_t *opt, const char *xtitle, const char *ytitle)
{
   RoomForTitles();
   g->Draw(opt);
   TH1F *frame = g->GetHistogram();
   frame->GetXaxis()->SetTitle(xtitle);
   frame->GetYaxis()->SetTitle(ytitle);
   // Drawing without "SAME" clears the pad and the graph with it, hence the second g->Draw.
   frame->Draw("");
   g->Draw(opt);
}

void LegendBoxCorners(TH1 *ch, Float_t &x1, Float_t &y1, Float_t &x2, Float_t &y2)
{
   TAxis *ax = ch->GetXaxis();
   const Float_t xa = ax->GetBinCenter(ax->GetFirst());
   const Float_t xb = ax->GetBinCenter(ax->GetLast());
   // Limits set with SetMinimum or SetMaximum take precedence over the contents here. Example:
   // centres 0 to 100 and heights 0 to 10 give x 60 to 90 and y 3.5 to 9.5.
   const Float_t ya = ch->GetMinimum();
   const Float_t yb = ch->GetMaximum();
   x1 = (Float_t)(xa + 0.6 * (xb - xa));
   x2 = (Float_t)(xa + 0.9 * (xb - xa));
   y1 = (Float_t)(ya + 0.35 * (yb - ya));
   y2 = (Float_t)(ya + 0.95 * (yb - ya));
}

TPaveText *NewLegendBox(TH1 *ch)
{
   Float_t x1, y1, x2, y2;
   LegendBoxCorners(ch, x1, y1, x2, y2);
   return new TPaveText(x1, y1, x2, y2, "br");
}

TText *AddLegendLine(TPaveText *box, Int_t k, const char *text)
{
   TText *t = box->AddText(text);
   // k picks only the colour, the line's place follows the order of calls. k = 66 gives the colour
   // of k = 0 again, and a negative k counts as 0.
   t->SetTextColor(LegendColour(k));
   t->SetTextSize(0.05);
   return t;
}

} // namespace dkplot

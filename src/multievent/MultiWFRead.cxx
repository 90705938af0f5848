// MultiWF: the event walk. Event k (from 1) starts at byte
// HeaderSize + (k-1)*4*Points*NumCh; the walk seeks straight to it, reads it
// whole into the spare half of the event buffer and only then makes it the
// current event, so a short read at the end of the file changes nothing.
#include "MultiWF.h"
#include "Scratch.h"
#include "Say.h"
#include "PlotStyle.h"

#include <cstring>

namespace {

bool HostIsBigEndian()
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
   return true;
#else
   return false;
#endif
}

} // namespace

Bool_t MultiWF::HasFile(const char *where)
{
   if (in && Ebuf && chis)
      return kTRUE;
   dksay::Problem("%s: no record file is open\n", where);
   return kFALSE;
}

Bool_t MultiWF::HasHisto(const char *where)
{
   if (chis)
      return kTRUE;
   dksay::Problem("%s: no event histogram (no record file was read)\n", where);
   return kFALSE;
}

void MultiWF::StartAtFirst()
{
   fseeko(in, HeaderSize, SEEK_SET);
   fAt = 1;
   cevent = 1;
}

void MultiWF::HistoChanged()
{
   // the statistics follow the contents, as after SetBinContent
   Double_t stats[4] = {0, 0, 0, 0};
   chis->PutStats(stats);
   chis->SetEntries(Points);
}

void MultiWF::FillHisto()
{
   Float_t *bins = chis->GetArray();
   const Float_t *row = Ebuf[SelPlot];
   const Int_t n = Points < chis->GetNbinsX() ? Points : chis->GetNbinsX();
   const Float_t w = Weight;
   if (w == 1) {
      std::memcpy(bins + 1, row, sizeof(Float_t) * n);
   } else {
      for (Int_t i = 0; i < n; i++)
         bins[i + 1] = w * row[i];
   }
   HistoChanged();
}

Bool_t MultiWF::LoadEvent(Int_t k)
{
   if (k < 1)
      return kFALSE;
   const Long64_t bytes = EventBytes();
   if (fAt != k) {
      if (fseeko(in, HeaderSize + (k - 1) * bytes, SEEK_SET) != 0) {
         fAt = 0;
         return kFALSE;
      }
      fAt = k;
   }
   const size_t n = (size_t)Points * NumCh;
   Float_t *next = fBlock.data() + (1 - fCur) * (size_t)fBufPoints * NumCh;
   if (fread(next, sizeof(Float_t), n, in) != n) {
      clearerr(in);
      fAt = 0;
      return kFALSE;
   }
   fAt = k + 1;
   if (LittleEndianFile() == HostIsBigEndian())
      swooip(next, (int)n);
   fCur = 1 - fCur;
   for (Int_t c = 0; c < NumCh; c++)
      Ebuf[c] = next + (size_t)c * Points;
   if (TimeC)
      CorrectTime(0, TimeThr);
   FillHisto();
   if (CCmode)
      CommonMode();
   cevent = k + 1;
   return kTRUE;
}

Int_t MultiWF::Walk(Int_t s, Int_t e, const char *where, const std::function<Bool_t(Int_t)> &fn)
{
   if (!HasFile(where))
      return 0;
   if (s < 1)
      s = 1;
   if (e < s) {
      // a reversed range, or one that ends before the first event
      dksay::Error(TString::Format("MultiWF::%s", where), "no events from %d to %d, none used", s, e);
      return 0;
   }
   Int_t n = 0;
   for (Long64_t k = s; k <= e; k++) {
      if (!LoadEvent((Int_t)k)) {
         dksay::Problem("%s: no whole event %d in the file, the walk stops after %d events\n", where, (Int_t)k, n);
         break;
      }
      n++;
      if (!fn((Int_t)k))
         break;
   }
   return n;
}

void MultiWF::GetNextEvent()
{
   dksay::Call call("MultiWF::GetNextEvent");
   if (!HasFile("GetNextEvent"))
      return;
   if (!LoadEvent(cevent))
      dksay::Problem("GetNextEvent: no whole event %d in the file, the last event read stays loaded\n", cevent);
}

void MultiWF::DrawNextEvent()
{
   dksay::Call call("MultiWF::DrawNextEvent");
   if (!HasFile("DrawNextEvent"))
      return;
   if (!LoadEvent(cevent)) {
      dksay::Problem("DrawNextEvent: no whole event %d in the file\n", cevent);
      return;
   }
   dkplot::WaveLook(chis->DrawCopy(""), "");
   dksay::Info("Event=%d :: Max signal=%f, Cmode=%f, Integral=%f\n", cevent, chis->GetMaximum(), cmode,
               chis->Integral());
}

void MultiWF::Rewind(Int_t index)
{
   dksay::Call call("MultiWF::Rewind");
   if (!HasFile("Rewind"))
      return;
   // After Rewind(k), k >= 2, the next event to read is k and event k-1 is
   // loaded; going back to or below the first event loads event 1.
   Int_t load;
   if (index <= 1) {
      if (cevent <= index)
         return;
      load = 1;
   } else {
      if (cevent == index)
         return;
      load = index - 1;
   }
   if (!LoadEvent(load))
      dksay::Problem("Rewind: no whole event %d in the file, the walk stays at event %d\n", load, cevent);
}

TH1F *MultiWF::operator()(Int_t index)
{
   dksay::Call call("MultiWF::operator()");
   Rewind(index);
   return chis;
}

void MultiWF::SetNewFile(const Char_t *name)
{
   dksay::Call call("MultiWF::SetNewFile");
   if (in)
      fclose(in);
   in = nullptr;
   fAt = 0;
   if (!OpenFile(name)) {
      dksay::Problem("Can't read file!!!!");
      fflush(stdout);
      return;
   }
   if (Points < 1 || NumCh < 1 || HeaderSize < 1) {
      dksay::ProblemPuts("SetNewFile: no record layout is known (no header was read), the file is not used");
      fclose(in);
      in = nullptr;
      return;
   }
   // the layout of the first file stays in force; a restored object gets its buffers here
   if (!Ebuf || fBufPoints < Points)
      AllocateBuffer();
   if (!chis)
      MakeEventHisto();
   if (FileBytes() - HeaderSize < EventBytes()) {
      dksay::Problem("SetNewFile: %s holds no whole event after a header of %d bytes, the file is not used\n", name,
             HeaderSize);
      fclose(in);
      in = nullptr;
      return;
   }
   StartAtFirst();
   if (FileType() <= 2)
      Events = -1; // these layouts count the events by the file size
   CheckSize();
   if (FileType() <= 1 && NumUAver < 0)
      NumUAver = Events;
}

TH1F *MultiWF::CMHisto()
{
   dksay::Call call("MultiWF::CMHisto");
   // owned by the caller and, as any new histogram, registered in the current directory
   TH1F *h = new TH1F("CModeHis", "CModeHis", 500, -0.5, 0.5);
   Walk(1, Events, "CMHisto", [&](Int_t) {
      h->Fill(cmode);
      return kTRUE;
   });
   return h;
}

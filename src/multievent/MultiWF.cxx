// MultiWF: the record file's header (five layouts), the size check, the
// printed summary, the accessors and the object's lifetime.
#include "MultiWF.h"
#include "Scratch.h"
#include "TextScan.h"
#include "RecordFormat.h"

#include "TError.h"
#include "TPaveText.h"
#include "Say.h"
#include "PlotStyle.h"

#include <climits>
#include <sys/stat.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

ClassImp(MultiWF);

namespace {

// Word n of a header in the file's byte order, whatever the host's.
Float_t HeaderWord(const unsigned char *h, Int_t n, Bool_t bigEndian)
{
   return dkfmt::record::Word(h, n, bigEndian);
}

// A count stored as a word, truncated to an integer; false when it is not a
// finite number within the integer range.
Bool_t Count(Float_t w, Int_t &n)
{
   if (!std::isfinite(w) || w >= 2147483647.f || w <= -2147483648.f)
      return kFALSE;
   n = (Int_t)w;
   return kTRUE;
}

const char *const kStars = "*********************************";

} // namespace

MultiWF::MultiWF() : in(nullptr), Ebuf(nullptr), pt(nullptr), chis(nullptr)
{
   dksay::Call call("MultiWF");
   InitEmpty();
   InitSettings();
}

MultiWF::MultiWF(const Char_t *name, Float_t newt0, Int_t type) : in(nullptr), Ebuf(nullptr), pt(nullptr), chis(nullptr)
{
   dksay::Call call("MultiWF");
   InitEmpty();
   InitSettings();
   dksay::Begin("MultiWF");
   if (!OpenFile(name)) {
      dksay::Fail(nullptr, "Can't read file!!!!");
      fflush(stdout);
      return;
   }
   if (!ReadHeader(name, type))
      return;

   if (newt0 != -1111) {
      t0 = (Float_t)(newt0 * 1e-9);
      cm_mint = newt0;
      cm_maxt = 0;
      dksay::Info("User start time    : %e\n", t0);
   }
   Double_t lo, hi;
   if (!AxisLimits(t0, lo, hi)) {
      Reject(name, type, "the time axis of the events is empty");
      return;
   }
   MakeEventHisto();
   AllocateBuffer();
   StartAtFirst();
   CheckSize();
   if (type <= 1 && NumUAver < 0)
      NumUAver = Events; // all events belong to the one voltage
   if (!dksay::IsQuiet())
      Info(); // the header echo
}

MultiWF::~MultiWF()
{
   if (in)
      fclose(in);
   delete chis;
   delete pt;
   delete[] Ebuf;
}

void MultiWF::InitEmpty()
{
   HeaderSize = 0;
   Events = 0;
   Points = 0;
   t0 = 0;
   deltat = 0;
   NumU = 0;
   NumUAver = 0;
   NumCh = 0;
   Date.Set(0);
   Date.Set(5);
   Voltage.Set(0);
   Current.Set(0);
   Temperature.Set(0);
   std::memset(Comment, 0, sizeof(Comment));
   fBlock.clear();
   fCur = 0;
   fBufPoints = 0;
   fAt = 0;
}

void MultiWF::InitSettings()
{
   SelPlot = 0;
   Weight = 1;
   cevent = 1;
   cm_mint = 0;
   cm_maxt = 0;
   CCmode = 0;
   TimeC = 0;
   TimeThr = -1e9;
   cmode = 0;
   cmcut = 1;
   cmcut_low = -1e6;
   cmcut_hi = 1e6;
   FOnOff = kFALSE;
   Fxlow = Fylow = FIntPass = Fmaxlo = -1e6;
   Fxhi = Fyhi = FIntPassHi = Fmaxhi = 1e6;
   Fmode = 0;
   fWarnMin = fWarnMax = NAN;
}

void MultiWF::Reject(const Char_t *name, Int_t type, const char *why)
{
   dksay::Fail(nullptr, "MultiWF: %s (type %d) is not used: %s\n", name, type, why);
   if (in)
      fclose(in);
   in = nullptr;
   InitEmpty();
}

Bool_t MultiWF::ReadHeader(const Char_t *name, Int_t type)
{
   const Int_t *kFixed = dkfmt::record::kFixedBytes; // type 2: plus 12 bytes per voltage
   char why[200];
   if (type < 0 || type > 4) {
      snprintf(why, sizeof why, "the file type must be 0 ... 4");
      Reject(name, type, why);
      return kFALSE;
   }
   const Bool_t big = dkfmt::record::BigEndian(type);
   std::vector<unsigned char> h(kFixed[type]);
   if (fread(h.data(), 1, h.size(), in) != h.size()) {
      snprintf(why, sizeof why, "the header is shorter than %d bytes", kFixed[type]);
      Reject(name, type, why);
      return kFALSE;
   }
   auto W = [&](Int_t n) { return HeaderWord(h.data(), n, big); };
   auto bad = [&](const char *what) {
      snprintf(why, sizeof why, "the %s in the header is not a finite count", what);
      Reject(name, type, why);
      return kFALSE;
   };
   Int_t nU = 1, nAver = -1, nCh = 1, pts = 0, nEv = -1;
   Float_t start = 0, step = 0;
   Float_t date[5] = {0, 0, 0, 0, 0};
   if (type != 1)
      for (Int_t i = 0; i < 5; i++)
         date[i] = W(i);
   switch (type) {
   case 0:
   case 2:
      start = W(5);
      step = W(6);
      if (!Count(W(7), pts))
         return bad("number of points");
      if (type == 2 && !Count(W(8), nAver))
         return bad("number of events per voltage");
      if (type == 2 && !Count(W(9), nU))
         return bad("number of voltages");
      break;
   case 1:
      start = W(0) + W(1) * W(2);
      step = W(1);
      if (!Count(W(3) - W(2), pts))
         return bad("number of points");
      break;
   case 3:
      start = W(6);
      step = (Float_t)(W(7) * 1e-9);
      if (!Count(W(8), pts))
         return bad("number of points");
      if (!Count(W(14), nCh))
         return bad("number of channels");
      if (!Count(W(17), nEv))
         return bad("number of events");
      nU = nCh;
      nAver = 1;
      break;
   case 4:
      if (!Count(W(5), nCh))
         return bad("number of channels");
      if (!Count(W(6), nU))
         return bad("number of voltages");
      if (!Count(W(7), nAver))
         return bad("number of events per voltage");
      if (!Count(W(10), pts))
         return bad("number of points");
      start = W(11);
      step = (Float_t)(W(12) * 1e-9);
      break;
   }
   const Int_t *kMaxU = dkfmt::record::kMaxVoltages;
   if (!std::isfinite(start))
      snprintf(why, sizeof why, "the start time in the header is not a finite number");
   else if (!std::isfinite(step) || step <= 0)
      snprintf(why, sizeof why, "the sampling period %g s is not positive", step);
   else if (pts < 1)
      snprintf(why, sizeof why, "%d points per event (at least 1)", pts);
   else if (nCh < 1)
      snprintf(why, sizeof why, "%d channels per event (at least 1)", nCh);
   else if (nU < 1 || nU > kMaxU[type])
      snprintf(why, sizeof why, "%d %s (1 ... %d)", nU, type == 3 ? "channels" : "voltages", kMaxU[type]);
   else if ((type == 2 || type == 4) && nAver < 1)
      snprintf(why, sizeof why, "%d events per voltage (at least 1)", nAver);
   else if (type == 3 && nEv < 0)
      snprintf(why, sizeof why, "%d events (must not be negative)", nEv);
   else if (type == 4 && (Long64_t)nAver * nU > INT_MAX)
      snprintf(why, sizeof why, "%d x %d events do not fit a count", nAver, nU);
   else
      why[0] = 0;
   if (why[0]) {
      Reject(name, type, why);
      return kFALSE;
   }
   if (type == 4)
      nEv = nAver * nU;

   // type 2: the voltage table follows the fixed words
   std::vector<unsigned char> table;
   if (type == 2) {
      table.resize(12 * (size_t)nU);
      if (fread(table.data(), 1, table.size(), in) != table.size()) {
         snprintf(why, sizeof why, "the header is shorter than %d bytes", 40 + 12 * nU);
         Reject(name, type, why);
         return kFALSE;
      }
   }
   const Int_t hsize = (Int_t)dkfmt::record::HeaderBytes(type, nU);
   // at least one whole event after the header
   // (in long double: points x channels x 4 bytes can go beyond 64 bits)
   const long double evBytes = 4.0L * pts * nCh;
   if (fseeko(in, 0, SEEK_END) != 0 || ftello(in) - hsize < evBytes) {
      snprintf(why, sizeof why, "no whole event of %.0Lf bytes after the header of %d bytes", evBytes, hsize);
      Reject(name, type, why);
      return kFALSE;
   }
   if ((Long64_t)pts * nCh > dkio::kMaxTotalBins) {
      snprintf(why, sizeof why, "%d points x %d channels per event are beyond the limit of %lld samples", pts, nCh,
               dkio::kMaxTotalBins);
      Reject(name, type, why);
      return kFALSE;
   }

   HeaderSize = hsize;
   Events = nEv;
   Points = pts;
   t0 = start;
   deltat = step;
   NumU = nU;
   NumUAver = nAver;
   NumCh = nCh;
   for (Int_t i = 0; i < 5; i++)
      Date[i] = date[i];
   const Int_t nArr = type <= 1 ? 1 : nU;
   Voltage.Set(nArr);
   Current.Set(nArr);
   Temperature.Set(nArr);
   for (Int_t i = 0; i < nArr; i++) {
      switch (type) {
      case 0:
         Voltage[i] = W(8);
         Current[i] = W(9);
         Temperature[i] = W(10);
         break;
      case 2:
         Voltage[i] = HeaderWord(table.data(), i, big);
         Current[i] = HeaderWord(table.data(), nU + i, big);
         Temperature[i] = HeaderWord(table.data(), 2 * nU + i, big);
         break;
      case 3:
         Voltage[i] = W(18 + i);
         Current[i] = W(22 + i);
         Temperature[i] = W(26 + i);
         break;
      case 4:
         Voltage[i] = W(25 + i);
         Current[i] = W(85 + i);
         Temperature[i] = W(145 + i);
         break;
      default:
         break; // type 1: 0
      }
   }
   if (type == 4) {
      std::memcpy(Comment, h.data() + 1000, 1999);
      Comment[1999] = 0;
   }
   return kTRUE;
}

Bool_t MultiWF::AxisLimits(Float_t start, Double_t &lo, Double_t &hi)
{
   // the upper edge in single precision, then in ns
   const Float_t end = (Float_t)Points * deltat + start;
   lo = start * 1e9;
   hi = end * 1e9;
   return Points >= 1 && std::isfinite(lo) && std::isfinite(hi) && hi > lo;
}

void MultiWF::MakeEventHisto()
{
   Double_t lo, hi;
   AxisLimits(t0, lo, hi);
   dkscratch::NoDirectoryGuard noDir; // the object owns it; a closing TFile must not delete it
   delete chis;
   chis = new TH1F("Event View", "Event View", Points, lo, hi);
   chis->SetDirectory(nullptr);
   dkplot::WaveDefaults(chis);
}

void MultiWF::AllocateBuffer()
{
   delete[] Ebuf;
   fBufPoints = Points;
   fBlock.assign(2 * (size_t)Points * NumCh, 0.f);
   fCur = 0;
   Ebuf = new Float_t *[NumCh];
   for (Int_t c = 0; c < NumCh; c++)
      Ebuf[c] = fBlock.data() + (size_t)c * Points;
}

Bool_t MultiWF::OpenFile(const Char_t *name)
{
   // the walk seeks to every event and counts them from the file size: only a
   // regular file has one (a directory or a stream such as /dev/zero has none)
   const dkfmt::Opened o = dkfmt::OpenRegular(name, "rb");
   in = o.file;
   if (!in) {
      if (o.directory || o.special)
         dksay::Fail("MultiWF", "MultiWF: %s %s\n", name, o.Why().c_str());
      return kFALSE;
   }
   // a large read buffer of our own (the C library ignores the size without one):
   // the walk reads event after event
   fFileBuf.resize(1 << 20);
   setvbuf(in, fFileBuf.data(), _IOFBF, fFileBuf.size());
   return kTRUE;
}

Int_t MultiWF::FileType()
{
   return dkfmt::record::TypeOfHeaderBytes(HeaderSize);
}

Long64_t MultiWF::FileBytes()
{
   const Long64_t here = ftello(in);
   fseeko(in, 0, SEEK_END);
   const Long64_t size = ftello(in);
   fseeko(in, here, SEEK_SET);
   return size;
}

Int_t MultiWF::CheckSize()
{
   dksay::Call call("MultiWF::CheckSize");
   if (!HasFile("CheckSize"))
      return -1;
   const Long64_t data = FileBytes() - HeaderSize;
   Long64_t n = data / EventBytes();
   if (n > INT_MAX)
      n = INT_MAX;
   if (Events == -1)
      Events = (Int_t)n;
   else if (n != Events)
      dksay::ProblemPuts("Event number missmatch");
   if (data % (4LL * Points) != 0) {
      dksay::Problem("Sucpicious file!!!!! Around %d events in the file!\n", (Int_t)n);
      return 1;
   }
   dksay::Info("Number of events in file=%d\n", Events);
   if (NumU == 1)
      NumUAver = Events;
   return 0;
}

void MultiWF::Info()
{
   dksay::Call call("MultiWF::Info");
   if (Voltage.GetSize() == 0) {
      dksay::ProblemPuts("Info: no record header has been read");
      return;
   }
   printf("DATE= %4.0f %4.0f %4.0f %4.0f %4.0f\n", Date[0], Date[1], Date[2], Date[3], Date[4]);
   printf("Points per event   : %d\n", Points);
   printf("Time between points: %e\n", deltat);
   printf("Start time         : %e\n", t0);
   printf("Number of channels : %d\n", NumCh);
   printf("Num. of U [%d each]: %d\n", NumUAver, NumU);
   const Int_t n = NumU < Voltage.GetSize() ? NumU : Voltage.GetSize();
   printf("Voltage            : %4.3f,", Voltage[0]);
   for (Int_t i = 1; i < n; i++)
      printf("%4.3f,", Voltage[i]);
   printf("\nCurrent            : %4.3e,", Current[0]);
   for (Int_t i = 1; i < n; i++)
      printf("%4.3e,", Current[i]);
   printf("\nTemperature        : %4.3f,", Temperature[0]);
   for (Int_t i = 1; i < n; i++)
      printf("%4.3f,", Temperature[i]);
   printf("\n");
   puts(kStars);
   puts(Comment);
   puts(kStars);
   printf("Current Event      : %d\n", cevent);
   printf("Common mode time   : [%4.2f, %4.2f] \n", cm_mint, cm_maxt);
}

Float_t MultiWF::Elem(TArrayF &a, Int_t i)
{
   if (a.GetSize() > 0)
      return a[i]; // ROOT's bounds check: message, then element 0
   ::Error("TArrayF::operator[]", "index %d out of bounds (size: 0, this: %p)", i, (void *)&a);
   return 0;
}

void MultiWF::Sett0(Float_t x)
{
   dksay::Call call("MultiWF::Sett0");
   Double_t lo, hi;
   if (Points < 1 || !AxisLimits(x, lo, hi)) {
      dksay::Problem("Sett0: no time axis of %d points from %e s\n", Points, x);
      return;
   }
   t0 = x;
   if (!chis) {
      MakeEventHisto();
   } else {
      // the same object, rebinned: a histogram handed out by operator() stays valid
      chis->Reset();
      chis->SetBins(Points, lo, hi);
   }
   if (Ebuf) {
      FillHisto();
      if (CCmode)
         CommonMode();
   }
}

void MultiWF::SetPoints(Int_t x)
{
   dksay::Call call("MultiWF::SetPoints");
   if (!HasFile("SetPoints"))
      return;
   if (x < 1 || x > fBufPoints) {
      dksay::Problem("SetPoints: %d points per event refused (the event buffer holds %d)\n", x, fBufPoints);
      return;
   }
   Points = x;
   fAt = 0; // the events now lie at other offsets
}

void MultiWF::SetNumAver(Int_t x)
{
   dksay::Call call("MultiWF::SetNumAver");
   if (x < 1) {
      dksay::Error("MultiWF::SetNumAver", "the number of events per voltage must be at least 1 (%d); it stays %d", x,
                   NumUAver);
      return;
   }
   NumUAver = x;
}

void MultiWF::swoo(char *a, char *b)
{
   const char c = *a;
   *a = *b;
   *b = c;
}

void MultiWF::swooip(float *w, int s)
{
   // four words at a time in a vector register, then the rest one by one
   typedef uint32_t Words4 __attribute__((vector_size(16)));
   char *p = reinterpret_cast<char *>(w);
   int i = 0;
   for (; i + 4 <= s; i += 4) {
      Words4 v;
      std::memcpy(&v, p + 4 * i, 16);
      v = (v << 24) | ((v & 0xff00) << 8) | ((v >> 8) & 0xff00) | (v >> 24);
      std::memcpy(p + 4 * i, &v, 16);
   }
   for (; i < s; i++) {
      uint32_t u;
      std::memcpy(&u, p + 4 * i, 4);
      u = __builtin_bswap32(u);
      std::memcpy(p + 4 * i, &u, 4);
   }
}

Int_t MultiWF::i2a(Char_t *v, Float_t vol, Int_t sign)
{
   Int_t n = 0;
   if (sign)
      v[n++] = vol > 0 ? '+' : '-';
   const Float_t a = std::fabs(vol);
   // integer part; NaN counts as 0, values beyond the integer range are clamped
   const Int_t c = (a == a) ? (a < 2.1e9f ? (Int_t)a : 2100000000) : 0;
   n += snprintf(v + n, 12, "%02d", c);
   return n;
}

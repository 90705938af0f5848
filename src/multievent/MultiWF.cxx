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

// Turns a binary record file into an object that can step through its events. The constructor
// opens the file, decodes and checks the header, then builds the event histogram and the sample
// buffer, and goes to the first event before comparing the event count with the file size. The
// header fields are the shared state: points, channels and header size fix the time axis, the
// buffer layout and the event size, so the setters check a new value before storing it. Times are
// kept in seconds and the histogram axis is in ns. A refused file leaves no open stream and empty
// header fields.
ClassImp(MultiWF);

namespace {

// A count stored as a word, truncated to an integer; false when it is not a
// finite number within the integer range.
Bool_t Count(Float_t w, Int_t &n)
{
   // As a float 2147483647 rounds up to 2^31, so >= is needed to keep 2^31 itself out of the cast,
   // which would be undefined. A word of 12.7 gives 12, and -0.5 gives 0.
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
   // OpenFile leaves no stream behind when it fails, so Reject is not needed here. ReadHeader
   // calls Reject itself before it returns false.
   if (!OpenFile(name)) {
      dksay::Fail(nullptr, "Can't read file!!!!");
      fflush(stdout);
      return;
   }
   if (!ReadHeader(name, type))
      return;

   // newt0 is in ns, and -1111 keeps the start time of the header. A value of 50 stores 5e-8 s in
   // t0 but 50 in cm_mint, which stays in ns.
   if (newt0 != -1111) {
      t0 = (Float_t)(newt0 * 1e-9);
      cm_mint = newt0;
      cm_maxt = 0;
      dksay::Info("User start time    : %e\n", t0);
   }
   Double_t lo, hi;
   // Checked after the user's start time is applied, because that can also leave an axis without
   // width. MakeEventHisto does not look at the result of AxisLimits itself.
   if (!AxisLimits(t0, lo, hi)) {
      Reject(name, type, "the time axis of the events is empty");
      return;
   }
   MakeEventHisto();
   AllocateBuffer();
   StartAtFirst();
   CheckSize();
   // CheckSize returns early, without setting NumUAver, when the data end in a partial trace. The
   // -1 from a header without that count would then remain.
   if (type <= 1 && NumUAver < 0)
      NumUAver = Events; // all events belong to the one voltage
   if (!dksay::IsQuiet())
      Info(); // the header echo
}

MultiWF::~MultiWF()
{
   // The stream still uses fFileBuf as its read buffer, so it has to be closed here, before the
   // members are destroyed.
   if (in)
      fclose(in);
   delete chis;
   delete pt;
   // Only the array of row pointers is freed, as the samples they point to belong to fBlock.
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
   // Going through size 0 drops the old values. Set(5) on an array of five would keep them, while
   // growing from 0 gives five zeros.
   Date.Set(5);
   Voltage.Set(0);
   Current.Set(0);
   Temperature.Set(0);
   std::memset(Comment, 0, sizeof(Comment));
   // The rows of Ebuf point into this block, and this method resets neither Ebuf nor chis. It is
   // therefore meant for an object that has no event buffer yet.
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

// Prints the reason, closes the stream and empties the header fields. The null stream keeps the
// destructor from closing it twice.
void MultiWF::Reject(const Char_t *name, Int_t type, const char *why)
{
   dksay::Fail(nullptr, "MultiWF: %s (type %d) is not used: %s\n", name, type, why);
   if (in)
      fclose(in);
   in = nullptr;
   InitEmpty();
}

// Decodes the header into local variables and copies them to the members only after the last
// check. The caller must have opened the file and not yet read from it.
Bool_t MultiWF::ReadHeader(const Char_t *name, Int_t type)
{
   using What = dkfmt::record::Count;
   char why[200];
   if (type < 0 || type > 4) {
      snprintf(why, sizeof why, "the file type must be 0 ... 4");
      Reject(name, type, why);
      return kFALSE;
   }
   const dkfmt::record::Layout &L = dkfmt::record::LayoutOf(type);
   std::vector<unsigned char> h(L.fixedBytes);
   if (fread(h.data(), 1, h.size(), in) != h.size()) {
      snprintf(why, sizeof why, "the header is shorter than %d bytes", L.fixedBytes);
      Reject(name, type, why);
      return kFALSE;
   }
   // Looks up h.data() on each call, so it stays valid when h is resized for the voltage table
   // below.
   auto W = [&](Int_t n) { return dkfmt::record::Word(h.data(), n, L.bigEndian); };
   auto bad = [&](const char *what) {
      snprintf(why, sizeof why, "the %s in the header is not a finite count", what);
      Reject(name, type, why);
      return kFALSE;
   };
   // These values stand where the layout has no such count. An event count of -1 tells CheckSize
   // to take the number from the file size.
   Int_t nU = 1, nAver = -1, nCh = 1, pts = 0, nEv = -1;
   Float_t date[5] = {0, 0, 0, 0, 0};
   if (L.date >= 0)
      for (Int_t i = 0; i < 5; i++)
         date[i] = W(L.date + i);
   const Float_t step = L.stepInNs ? (Float_t)(W(L.step) * 1e-9) : W(L.step);
   // With a first-point word, the record starts that many steps after the start word, and the same
   // number is taken off the points below. Start 0, step 2 and first 100 give a start of 200, and
   // a points word of 600 gives 500 points.
   const Float_t start = L.first >= 0 ? W(L.start) + W(L.step) * W(L.first) : W(L.start);
   for (Int_t k = 0; k < L.nCounts; k++) {
      const What what = L.counts[k].what;
      const Float_t w = what == What::Points && L.first >= 0 ? W(L.counts[k].word) - W(L.first) : W(L.counts[k].word);
      static const char *const kWhat[] = {"number of points", "number of channels", "number of voltages",
                                          "number of events per voltage", "number of events"};
      // Both arrays are indexed by the value of the enum, so their order must follow its
      // enumerators.
      Int_t *into[] = {&pts, &nCh, &nU, &nAver, &nEv};
      if (!Count(w, *into[(int)what]))
         return bad(kWhat[(int)what]);
   }
   if (L.voltagesAreChannels) {
      nU = nCh;
      nAver = 1;
   }
   if (!std::isfinite(start))
      snprintf(why, sizeof why, "the start time in the header is not a finite number");
   else if (!std::isfinite(step) || step <= 0)
      snprintf(why, sizeof why, "the sampling period %g s is not positive", step);
   else if (pts < 1)
      snprintf(why, sizeof why, "%d points per event (at least 1)", pts);
   else if (nCh < 1)
      snprintf(why, sizeof why, "%d channels per event (at least 1)", nCh);
   else if (nU < 1 || nU > L.maxVoltages)
      snprintf(why, sizeof why, "%d %s (1 ... %d)", nU, L.voltagesAreChannels ? "channels" : "voltages", L.maxVoltages);
   else if (dkfmt::record::WordOf(L, What::EventsPerVoltage) >= 0 && nAver < 1)
      snprintf(why, sizeof why, "%d events per voltage (at least 1)", nAver);
   else if (dkfmt::record::WordOf(L, What::Events) >= 0 && nEv < 0)
      snprintf(why, sizeof why, "%d events (must not be negative)", nEv);
   else if (L.eventsFromVoltages && (Long64_t)nAver * nU > INT_MAX)
      snprintf(why, sizeof why, "%d x %d events do not fit a count", nAver, nU);
   else
      why[0] = 0;
   // An empty text means that every check passed; otherwise it holds the first one that failed.
   // The 64-bit product in the last check keeps nAver * nU below from overflowing: 50000000 x 50
   // is refused.
   if (why[0]) {
      Reject(name, type, why);
      return kFALSE;
   }
   if (L.eventsFromVoltages)
      nEv = nAver * nU;

   const Int_t hsize = (Int_t)dkfmt::record::HeaderBytes(type, nU);
   // The size of the table depends on nU, so it can be read only after that count has been
   // checked.
   if (dkfmt::record::HasVoltageTable(L)) { // the voltage table follows the fixed words
      h.resize(hsize);
      if (fread(h.data() + L.fixedBytes, 1, hsize - L.fixedBytes, in) != (size_t)(hsize - L.fixedBytes)) {
         snprintf(why, sizeof why, "the header is shorter than %d bytes", hsize);
         Reject(name, type, why);
         return kFALSE;
      }
   }
   // at least one whole event after the header
   // (in long double: points x channels x 4 bytes can go beyond 64 bits)
   const long double evBytes = 4.0L * pts * nCh;
   // A file with exactly one event passes: 1000 points on 2 channels need 8000 bytes after the
   // header. The seek leaves the stream at the end of the file.
   if (fseeko(in, 0, SEEK_END) != 0 || ftello(in) - hsize < evBytes) {
      snprintf(why, sizeof why, "no whole event of %.0Lf bytes after the header of %d bytes", evBytes, hsize);
      Reject(name, type, why);
      return kFALSE;
   }
   // Bounds the allocation to come. AllocateBuffer takes twice this many floats, so at most 160
   // MB.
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
   // types 0 and 1 hold one voltage (type 1: none, left as it is)
   Voltage.Set(nU);
   Current.Set(nU);
   Temperature.Set(nU);
   // Voltages, currents and temperatures are three lists, each starting one stride after the last.
   // Without a fixed stride they are packed: for 3 voltages the currents start at word 3 and the
   // temperatures at word 6 of the table.
   const Int_t stride = L.listStride > 0 ? L.listStride : nU;
   for (Int_t i = 0; i < nU && L.voltage >= 0; i++) {
      Voltage[i] = W(L.voltage + i);
      Current[i] = W(L.voltage + stride + i);
      Temperature[i] = W(L.voltage + 2 * stride + i);
   }
   if (L.comment >= 0) {
      // The comment is copied as raw bytes at a byte offset, without the word decoding of W, and
      // is terminated here because the file need not do so.
      std::memcpy(Comment, h.data() + L.comment, L.commentBytes);
      Comment[L.commentBytes] = 0;
   }
   return kTRUE;
}

Bool_t MultiWF::AxisLimits(Float_t start, Double_t &lo, Double_t &hi)
{
   // the upper edge in single precision, then in ns
   const Float_t end = (Float_t)Points * deltat + start;
   // The limits are set even when the result is false. Single precision can swallow a short
   // record: 10 points of 1 ns from a start of 1 s end at 1 s again, and the axis is refused as
   // empty.
   lo = start * 1e9;
   hi = end * 1e9;
   return Points >= 1 && std::isfinite(lo) && std::isfinite(hi) && hi > lo;
}

// Replaces the histogram by a new one on the axis of t0, so pointers to the old one become
// invalid. Callers check the axis first.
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
   // Room for two events, with the rows of Ebuf set on the first half. For 1000 points and 2
   // channels the block has 4000 floats, channel 1 starts at 1000 and the second half at 2000.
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
      // Only a refused directory or special file is explained here; for other failures the
      // constructor's general message has to do.
      if (o.directory || o.special)
         dksay::Fail("MultiWF", "MultiWF: %s %s\n", name, o.Why().c_str());
      return kFALSE;
   }
   // a large read buffer of our own (the C library ignores the size without one):
   // the walk reads event after event
   fFileBuf.resize(1 << 20);
   // Must come before the first read of the stream. fFileBuf may not be resized while the file is
   // open, since the stream keeps its address.
   setvbuf(in, fFileBuf.data(), _IOFBF, fFileBuf.size());
   return kTRUE;
}

Int_t MultiWF::FileType()
{
   return dkfmt::record::TypeOfHeaderBytes(HeaderSize);
}

Long64_t MultiWF::FileBytes()
{
   // The position is put back afterwards, so the size can be asked for in the middle of a walk.
   // The stream must be open.
   const Long64_t here = ftello(in);
   fseeko(in, 0, SEEK_END);
   const Long64_t size = ftello(in);
   fseeko(in, here, SEEK_SET);
   return size;
}

// Returns -1 without a file, 1 when the data end in a partial trace and 0 otherwise. A count that
// differs from the header's is only reported, and Events keeps the header's number.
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
   // The remainder is taken against one channel's trace. With 1000 points, 8002000 data bytes
   // leave 2000 over and give 1.
   if (data % (4LL * Points) != 0) {
      dksay::Problem("Sucpicious file!!!!! Around %d events in the file!\n", (Int_t)n);
      return 1;
   }
   dksay::Info("Number of events in file=%d\n", Events);
   // With a single voltage all events belong to it, so this replaces a number set earlier by
   // SetNumAver.
   if (NumU == 1)
      NumUAver = Events;
   return 0;
}

void MultiWF::Info()
{
   dksay::Call call("MultiWF::Info");
   // Element 0 of the three lists is printed without a further check, so empty lists must stop
   // here.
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
   // On an empty array ROOT's fallback to element 0 would read through a null pointer, so that
   // case gets the same kind of message and a 0.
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
   // Stored only after the check, so a refused start changes nothing, and before MakeEventHisto,
   // which builds its axis from t0.
   t0 = x;
   if (!chis) {
      MakeEventHisto();
   } else {
      // the same object, rebinned: a histogram handed out by operator() stays valid
      chis->Reset();
      chis->SetBins(Points, lo, hi);
   }
   if (Ebuf) {
      // Reset has cleared the bins, so the event held in the buffer is filled in again, and the
      // common mode step follows it when CCmode is set.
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
   // The rows of Ebuf lie fBufPoints apart, so a longer event would run into the next channel's
   // row.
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

// Reverses the byte order of s words in place. memcpy is used because the data need not be aligned
// for a vector and may not be read as integers through a float pointer.
void MultiWF::swooip(float *w, int s)
{
   // four words at a time in a vector register, then the rest one by one
   typedef uint32_t Words4 __attribute__((vector_size(16)));
   char *p = reinterpret_cast<char *>(w);
   int i = 0;
   for (; i + 4 <= s; i += 4) {
      Words4 v;
      std::memcpy(&v, p + 4 * i, 16);
      // Each term moves one byte: 0x11223344 gives 0x44000000, 0x00330000, 0x00002200 and
      // 0x00000011, together 0x44332211.
      v = (v << 24) | ((v & 0xff00) << 8) | ((v >> 8) & 0xff00) | (v >> 24);
      std::memcpy(p + 4 * i, &v, 16);
   }
   // Goes on where the vector loop stopped: for 10 words it handles words 8 and 9.
   for (; i < s; i++) {
      uint32_t u;
      std::memcpy(&u, p + 4 * i, 4);
      u = __builtin_bswap32(u);
      std::memcpy(p + 4 * i, &u, 4);
   }
}

// Writes the voltage without its decimals, with at least two digits, and returns the length
// without the closing zero byte: -5.7 with sign gives -05 and 3. Zero takes the minus sign.
Int_t MultiWF::i2a(Char_t *v, Float_t vol, Int_t sign)
{
   Int_t n = 0;
   if (sign)
      v[n++] = vol > 0 ? '+' : '-';
   const Float_t a = std::fabs(vol);
   // integer part; NaN counts as 0, values beyond the integer range are clamped
   const Int_t c = (a == a) ? (a < 2.1e9f ? (Int_t)a : 2100000000) : 0;
   // The clamp keeps the number to 10 digits, which fit the 12 bytes allowed. With a sign and the
   // closing zero byte, v needs room for 12 characters.
   n += snprintf(v + n, 12, "%02d", c);
   return n;
}

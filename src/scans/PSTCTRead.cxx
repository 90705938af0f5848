// Reading of the scan files: the text form and the binary form with big- or
// little-endian 4-byte words. Every count is checked (at least 1, products in
// 64 bits) and the data the header announces is checked against what the file
// holds before anything is allocated; a short or malformed file leaves an empty
// scan, a failed later read leaves the scan as it was.
#include "PSTCT.h"
#include "PSTCTDetail.h"
#include "Scratch.h"
#include "ScanFormat.h"
#include "TextScan.h"

#include "TH1.h"
#include "Say.h"
#include "PlotStyle.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

using dkpstct::Fmt;

namespace {

constexpr bool kHostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// Number of values in the position record of a grid position.
int PositionRecordText(int type)
{
   return (type == 22 || type == 33) ? 4 : (type == 11 ? 5 : 0);
}
int PositionRecordBin(int type)
{
   return (type == 22 || type == 33) ? 4 : (type == 51 ? 5 : 0);
}

// Whole-number count from a stored value; false for NaN, infinities and values
// beyond the integer range (their conversion would be undefined).
bool ToInt(float v, int &out)
{
   if (!std::isfinite(v) || v >= 2147483648.f || v <= -2147483649.f)
      return false;
   out = (int)v;
   return true;
}

// The waveforms of a section, made fast: the first one with TH1F's constructor (its
// attributes from the current style), every other one default-constructed and given
// the first one's attributes, binning and drawing defaults. The constructor's style
// look-ups cost three times the rest of a waveform of 1000 samples; the waveforms are
// the same object for object as the constructor's (their streamed bytes are equal).
// With `filled` the caller writes every bin 1 ... n at once, so they are not zeroed
// first.
class WaveFactory {
public:
   WaveFactory(Int_t n, Double_t lo, Double_t hi) : fN(n), fLo(lo), fHi(hi) {}
   TH1F *Make(TClonesArray &table, Int_t slot, const char *name, bool filled)
   {
      if (!fProto) {
         TH1F *h = new (table[slot]) TH1F(name, name, fN, fLo, fHi);
         dkplot::WaveDefaults(h);
         fProto = h;
         return h;
      }
      TH1F *h = new (table[slot]) TH1F();
      h->SetName(name);
      h->SetTitle(name);
      fProto->TAttLine::Copy(*h);
      fProto->TAttFill::Copy(*h);
      fProto->TAttMarker::Copy(*h);
      fProto->GetXaxis()->TAttAxis::Copy(*h->GetXaxis());
      fProto->GetYaxis()->TAttAxis::Copy(*h->GetYaxis());
      fProto->GetZaxis()->TAttAxis::Copy(*h->GetZaxis());
      h->SetBarOffset(fProto->GetBarOffset());
      h->SetBarWidth(fProto->GetBarWidth());
      h->GetXaxis()->Set(fN, fLo, fHi);
      if (filled) {
         // the bins handed over to the histogram (which deletes them), only the
         // under- and overflow set here; SetBinsLength then keeps the array
         Float_t *bins = new Float_t[fN + 2];
         bins[0] = bins[fN + 1] = 0;
         h->TArrayF::Adopt(fN + 2, bins);
      }
      h->SetBinsLength(fN + 2);
      if (fProto->GetSumw2N() > 0)
         h->Sumw2();
      dkplot::WaveDefaults(h);
      return h;
   }

private:
   Int_t fN;
   Double_t fLo, fHi;
   const TH1F *fProto = nullptr; // the first waveform made (owned by its table)
};

// Tables of one data section, built aside and moved into the scan only when the
// whole section was read.
struct Section {
   Int_t nwf = 0;
   std::unique_ptr<Float_t[]> xyz[9];
   std::unique_ptr<TClonesArray> histo[4];
   TArrayF U1, U2, I1, I2;
};

// Checks the counts of the header; the total number of waveforms must fit an index.
bool CountsFit(const PSTCT &s)
{
   if (s.Nx < 1 || s.Ny < 1 || s.Nz < 1 || s.NU1 < 1 || s.NU2 < 1 || s.NP < 1) {
      dksay::Fail(nullptr,
                  "PSTCT: counts must be at least 1 (Nx=%d, Ny=%d, Nz=%d, NU1=%d, NU2=%d, NP=%d); empty scan\n", s.Nx,
                  s.Ny, s.Nz, s.NU1, s.NU2, s.NP);
      return false;
   }
   const long double total = (long double)s.Nx * s.Ny * s.Nz * s.NU1 * s.NU2;
   if (total > INT_MAX) {
      dksay::Fail(nullptr, "PSTCT: %.0Lf waveforms per channel do not fit an index; empty scan\n", total);
      return false;
   }
   return true;
}

// Checks the bins the waveforms of a data section will take before they are
// made: at most kMaxBins per waveform, and for the channels whose flag asks for
// a table without samples (whose size no data in the file backs) at most
// 20000 waveforms and kMaxTotalBins bins in all.
bool BinsFit(const PSTCT &s)
{
   if (s.NP > dkio::kMaxBins) {
      dksay::Fail(nullptr, "PSTCT: %d samples per waveform are beyond the limit of %lld; no waveforms read\n", s.NP,
                  dkio::kMaxBins);
      return false;
   }
   int empty = 0; // channels with a table but no samples in the file
   for (int f : s.WFOnOff)
      empty += (f != 0 && f != 1);
   // each waveform object takes some kB beside its bins: their number is capped too
   constexpr long long kMaxEmptyWaveforms = 20000;
   const long double waveforms = (long double)s.numxyz * s.NU1 * s.NU2 * empty;
   const long double bins = waveforms * (s.NP + 2.0L);
   if (waveforms > kMaxEmptyWaveforms) {
      dksay::Fail(
          nullptr,
          "PSTCT: the tables without samples would hold %.0Lf waveforms, beyond the limit of %lld; no waveforms "
          "read\n",
          waveforms, kMaxEmptyWaveforms);
      return false;
   }
   if (bins > dkio::kMaxTotalBins) {
      dksay::Fail(
          nullptr,
          "PSTCT: the tables without samples would take %.0Lf bins, beyond the limit of %lld; no waveforms read\n",
          bins, dkio::kMaxTotalBins);
      return false;
   }
   return true;
}

// Empty tables of the right size and the waveforms of every enabled channel,
// named and binned as the file form wants them.
void Prepare(const PSTCT &s, Section &sec)
{
   sec.nwf = s.numxyz * s.NU1 * s.NU2;
   for (auto &t : sec.xyz) {
      t.reset(new Float_t[sec.nwf]);
      std::fill(t.get(), t.get() + sec.nwf, 0.f);
   }
   sec.U1 = s.U1;
   sec.U2 = s.U2;
   sec.I1.Set(s.NU1 * s.NU2);
   sec.I2.Set(s.NU1 * s.NU2);
   for (int c = 0; c < 4; c++)
      if (s.WFOnOff[c] != 0) {
         sec.histo[c].reset(new TClonesArray("TH1F", sec.nwf));
         sec.histo[c]->BypassStreamer(kFALSE);
      }
}

// Time axis of every waveform [ns]: NP bins from t0 - time0 to t0 + NP*dt - time0.
void Axis(const PSTCT &s, Float_t time0, Double_t &lo, Double_t &hi)
{
   lo = s.t0 * 1e9 - time0;
   const Float_t end = s.NP * s.dt + s.t0; // single precision, as stored times are
   hi = end * 1e9 - time0;
}

// Creates waveform ii of every enabled channel; returns the channels' arrays of
// samples (bins 1 ... NP) for flags of exactly 1, null for the others.
void MakeWaveforms(const PSTCT &s, Section &sec, Int_t ii, bool binary, std::vector<WaveFactory> &make,
                   Float_t *samples[4])
{
   for (int c = 0; c < 4; c++) {
      samples[c] = nullptr;
      if (!sec.histo[c])
         continue;
      const Float_t *v[5];
      for (int t = 0; t < 5; t++)
         v[t] = &sec.xyz[t][ii];
      std::string name;
      if (binary) {
         // "CH%d: x=%5.1f, y=%5.1f, z=%5.1f, U1=%4.1f, U2=%4.1f - id=%i"
         name.reserve(64);
         name += "CH";
         name += (char)('1' + c);
         name += ": x=";
         dkpstct::AppendFixed1(name, *v[0], 5);
         name += ", y=";
         dkpstct::AppendFixed1(name, *v[1], 5);
         name += ", z=";
         dkpstct::AppendFixed1(name, *v[2], 5);
         name += ", U1=";
         dkpstct::AppendFixed1(name, *v[3], 4);
         name += ", U2=";
         dkpstct::AppendFixed1(name, *v[4], 4);
         name += " - id=";
         name += std::to_string(ii);
      } else {
         name = Fmt("Ch. %d:x=%5.1e,y=%5.1e,z=%5.1e,U1=%4.2f, U2=%4.2f - id=%i", c + 1, *v[0], *v[1], *v[2], *v[3],
                    *v[4], ii);
      }
      TH1F *h = make[c].Make(*sec.histo[c], ii, name.c_str(), s.WFOnOff[c] == 1);
      if (s.WFOnOff[c] == 1) {
         samples[c] = h->GetArray() + 1;
         h->SetEntries(s.NP);
      }
   }
}

// Moves a complete section into the scan, releasing the previous tables.
void Commit(PSTCT &s, Section &sec)
{
   TClonesArray **tab[4] = {&s.histo1, &s.histo2, &s.histo3, &s.histo4};
   for (int c = 0; c < 4; c++) {
      if (*tab[c])
         (*tab[c])->Delete();
      delete *tab[c];
      *tab[c] = sec.histo[c].release();
   }
   for (int t = 0; t < 9; t++) {
      delete[] s.xyz[t];
      s.xyz[t] = sec.xyz[t].release();
   }
   s.NumWF = sec.nwf;
   s.U1 = sec.U1;
   s.U2 = sec.U2;
   s.I1 = sec.I1;
   s.I2 = sec.I2;
}

// The rest of an open file from its current position.
std::string Rest(FILE *f)
{
   std::string text;
   char buf[1 << 16];
   size_t n;
   while ((n = fread(buf, 1, sizeof buf, f)) > 0)
      text.append(buf, n);
   return text;
}

long long FileSize(FILE *f)
{
   const long here = ftell(f);
   if (here < 0 || fseek(f, 0, SEEK_END) != 0)
      return -1;
   const long size = ftell(f);
   fseek(f, here, SEEK_SET);
   return size;
}

} // namespace

// ---------------------------------------------------------------- text form

bool PSTCT::ReadHeaderText(const std::string &text, size_t &pos)
{
   dkio::Cursor c(std::string_view(text).substr(pos));
   auto fail = [&](const char *what) {
      dksay::Fail(nullptr, "PSTCT: scan header %s; empty scan\n", what);
      Clear();
      return false;
   };
   if (!c.Int(type))
      return fail("without a file type");
   if (type != 11 && type != 22 && type != 33 && type != 51) {
      dksay::Fail(nullptr, "Can not read other formats than waveform: %d!\n", type);
      const Int_t t = type;
      Clear();
      type = t;
      return false;
   }
   for (int k = 0; k < 6; k++)
      if (!c.Int(Date[k]))
         return fail("ends in the date");
   if (!c.Int(abstime))
      return fail("ends in the date");
   if (!c.Float(x0) || !c.Float(dx) || !c.Int(Nx) || !c.Float(y0) || !c.Float(dy) || !c.Int(Ny) || !c.Float(z0) ||
       !c.Float(dz) || !c.Int(Nz))
      return fail("ends in the grid");
   const int nflags = type == 22 ? 3 : (type == 11 ? 0 : 4);
   for (int k = 0; k < nflags; k++)
      if (!c.Int(WFOnOff[k]))
         return fail("ends in the channel flags");
   // a list of n numbers needs at least 2n-1 characters
   auto readList = [&](Int_t &n, TArrayF &list) {
      if (!c.Int(n) || n < 1 || (size_t)n > c.Remaining() / 2 + 1)
         return false;
      list.Set(n);
      for (Int_t k = 0; k < n; k++)
         if (!c.Float(list[k]))
            return false;
      return true;
   };
   if (!readList(NU1, U1))
      return fail("without a complete list of first voltages");
   if (type != 11) {
      if (!readList(NU2, U2))
         return fail("without a complete list of second voltages");
   } else {
      NU2 = 1;
      U2.Set(1);
      U2[0] = 0;
   }
   if (!c.Float(t0) || !c.Float(dt) || !c.Int(NP))
      return fail("ends in the time scale");
   if (!CountsFit(*this)) {
      Clear();
      return false;
   }
   numxyz = Nx * Ny * Nz;
   pos = text.size() - c.Remaining();
   return true;
}

bool PSTCT::ReadDataText(const std::string &text, size_t &pos, Float_t time0)
{
   if (numxyz < 1 || NU1 < 1 || NU2 < 1 || NP < 1) {
      dksay::Problem("ReadWFs: the scan has no header to read waveforms for\n");
      return false;
   }
   int nsamp = 0; // channels whose samples are in the file
   for (int f : WFOnOff)
      nsamp += (f == 1);
   const int npos = PositionRecordText(type);
   const long long perPair = (type != 11 ? 4 : 0) + (long long)numxyz * (npos + (long long)nsamp * NP);
   const long long values = perPair * NU1 * NU2;
   const size_t left = text.size() - pos;
   if (values > 0 && (unsigned long long)(2 * values - 1) > left) {
      dksay::Fail(nullptr,
                  "PSTCT: the scan announces %lld values but the file holds only %zu characters; no waveforms read\n",
                  values, left);
      return false;
   }
   if (!BinsFit(*this))
      return false;
   dkscratch::NoDirectoryGuard noDir;
   Section sec;
   Prepare(*this, sec);
   Double_t lo, hi;
   Axis(*this, time0, lo, hi);
   std::vector<WaveFactory> make(4, WaveFactory(NP, lo, hi));
   dkio::Cursor c(std::string_view(text).substr(pos));
   auto bad = [&](Int_t ii) {
      dksay::Fail(nullptr,
                  "PSTCT: the scan file ends early or holds a value that is not a number (waveform %d); no waveforms "
                  "read\n",
                  ii);
      return false;
   };
   for (Int_t i = 0; i < NU1; i++)
      for (Int_t j = 0; j < NU2; j++) {
         Float_t u1 = 0, u2 = 0, i1 = 0, i2 = 0;
         const Int_t first = numxyz * (j + NU2 * i);
         if (type != 11) {
            if (!c.Float(u1) || !c.Float(u2) || !c.Float(i1) || !c.Float(i2))
               return bad(first);
            sec.U1[i] = u1;
            sec.U2[j] = u2;
            sec.I1[i * NU2 + j] = i1;
            sec.I2[i * NU2 + j] = i2;
         }
         for (Int_t k = 0; k < numxyz; k++) {
            const Int_t ii = k + first;
            Float_t rec[5] = {0, 0, 0, 0, 0};
            for (int r = 0; r < npos; r++)
               if (!c.Float(rec[r]))
                  return bad(ii);
            if (type == 11) {
               for (int t = 0; t < 5; t++)
                  sec.xyz[t][ii] = rec[t];
            } else {
               if (npos == 4) {
                  sec.xyz[0][ii] = rec[0];
                  sec.xyz[1][ii] = rec[1];
                  sec.xyz[2][ii] = rec[2];
                  sec.xyz[7][ii] = rec[3];
               }
               sec.xyz[3][ii] = u1;
               sec.xyz[4][ii] = u2;
               sec.xyz[5][ii] = i1;
               sec.xyz[6][ii] = i2;
            }
            Float_t *samples[4];
            MakeWaveforms(*this, sec, ii, false, make, samples);
            for (int ch = 0; ch < 4; ch++)
               if (samples[ch])
                  for (Int_t b = 0; b < NP; b++)
                     if (!c.Float(samples[ch][b]))
                        return bad(ii);
         }
      }
   Commit(*this, sec);
   ClearCorrections();
   pos = text.size() - c.Remaining();
   return true;
}

void PSTCT::ReadWFs(Float_t time0)
{
   dksay::Call call("PSTCT::ReadWFs");
   if (!in) {
      dksay::Problem("ReadWFs: no scan file open\n");
      return;
   }
   const long start = ftell(in);
   const std::string text = Rest(in);
   size_t pos = 0;
   if (ReadDataText(text, pos, time0))
      fseek(in, start + (long)pos, SEEK_SET);
   else
      fseek(in, start, SEEK_SET);
}

// -------------------------------------------------------------- binary form

namespace {
// Decodes n 4-byte words of the file's byte order in place.
inline void Decode(void *p, size_t n, bool bigEndianFile)
{
   if (bigEndianFile == kHostBigEndian)
      return;
   uint32_t *w = static_cast<uint32_t *>(p);
   for (size_t k = 0; k < n; k++)
      w[k] = __builtin_bswap32(w[k]);
}

// The words of a data section, read from the file in blocks of 1 M words: a few large
// reads instead of three small ones per waveform, each word decoded as it is copied out
// (one pass over the samples). Reads no further than the section's `words`.
class WordReader {
public:
   WordReader(FILE *f, bool bigEndianFile, long long words)
      : fFile(f), fSwap(bigEndianFile != kHostBigEndian), fLeft(words)
   {
   }
   // The next n words, decoded into out; false when the file ends first.
   bool Take(size_t n, Float_t *out)
   {
      if (fEnd - fAt < n)
         Refill(n);
      if (fEnd - fAt < n)
         return false;
      const uint32_t *w = fBuf.data() + fAt;
      if (fSwap) {
         SwapCopy(w, reinterpret_cast<uint32_t *>(out), n);
      } else {
         std::memcpy(out, w, n * sizeof(uint32_t));
      }
      fAt += n;
      return true;
   }

private:
   static constexpr size_t kBlock = 1 << 20;
   // Byte-swapping copy; four words at a time with SSE2 (every x86-64) where there is
   // one, since the compiler does not vectorise the loop at -O2.
   static void SwapCopy(const uint32_t *in, uint32_t *out, size_t n)
   {
      size_t k = 0;
#if defined(__SSE2__)
      const __m128i lo = _mm_set1_epi32(0xff00), hi = _mm_set1_epi32(0xff0000);
      for (; k + 4 <= n; k += 4) {
         const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + k));
         const __m128i y = _mm_or_si128(
            _mm_or_si128(_mm_srli_epi32(x, 24), _mm_and_si128(_mm_srli_epi32(x, 8), lo)),
            _mm_or_si128(_mm_and_si128(_mm_slli_epi32(x, 8), hi), _mm_slli_epi32(x, 24)));
         _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), y);
      }
#endif
      for (; k < n; k++)
         out[k] = __builtin_bswap32(in[k]);
   }
   void Refill(size_t n)
   {
      const size_t keep = fEnd - fAt;
      if (keep > 0)
         std::memmove(fBuf.data(), fBuf.data() + fAt, keep * sizeof(uint32_t));
      const size_t want = (size_t)std::min<long long>((long long)std::max(kBlock, n), (long long)keep + fLeft);
      if (fBuf.size() < want)
         fBuf.resize(want);
      const size_t got = want > keep ? fread(fBuf.data() + keep, sizeof(uint32_t), want - keep, fFile) : 0;
      fLeft -= (long long)got;
      fAt = 0;
      fEnd = keep + got;
   }
   FILE *fFile;
   bool fSwap;
   long long fLeft;
   std::vector<uint32_t> fBuf;
   size_t fAt = 0, fEnd = 0;
};
} // namespace

bool PSTCT::ReadHeaderBin()
{
   const bool big = BLE_CODE == 1;
   const long long size = FileSize(in);
   Float_t first;
   if (size < 4 || fread(&first, 4, 1, in) != 1) {
      dksay::Fail(nullptr, "PSTCT: the file is too short for a scan header; empty scan\n");
      return false;
   }
   Decode(&first, 1, big);
   if (!ToInt(first, type)) {
      dksay::Fail(nullptr, "PSTCT: the file type is not a number; empty scan\n");
      return false;
   }
   dksay::Info("File type = %d - reading \n", type);
   rewind(in);
   namespace sf = dkfmt::scan;
   Float_t block[sf::kHeaderWords];
   const size_t nwords = fread(block, 4, sf::kHeaderWords, in);
   Decode(block, nwords, big);
   bool ok = true;
   auto word = [&](size_t k) -> Float_t {
      if (k >= nwords) {
         ok = false;
         return 0;
      }
      return block[k];
   };
   auto count = [&](size_t k) -> Int_t {
      Int_t v = 0;
      if (!ToInt(word(k), v))
         ok = false;
      return v;
   };
   auto fail = [&](const char *what) {
      dksay::Fail(nullptr, "PSTCT: binary scan header %s; empty scan\n", what);
      Clear();
      return false;
   };
   for (int k = 0; k < sf::kDateWords; k++)
      Date[k] = count(sf::kDateWord + k);
   abstime = count(sf::kAbsTimeWord);
   x0 = word(sf::kGridWord), dx = word(sf::kGridWord + 1), Nx = count(sf::kNxWord);
   y0 = word(sf::kGridWord + 3), dy = word(sf::kGridWord + 4), Ny = count(sf::kNyWord);
   z0 = word(sf::kGridWord + 6), dz = word(sf::kGridWord + 7), Nz = count(sf::kNzWord);
   const bool strings = sf::HasTexts(type);
   const int nflags = sf::Flags(type);
   for (int k = 0; k < nflags; k++)
      WFOnOff[k] = count(sf::kFlagWord + k);
   size_t w = sf::kFlagWord + nflags;
   NU1 = count(w++);
   if (!ok || NU1 < 1 || (size_t)NU1 > nwords)
      return fail("does not fit its first 200 words or the file, or counts no first voltage");
   U1.Set(NU1);
   for (Int_t k = 0; k < NU1; k++)
      U1[k] = word(w++);
   NU2 = count(w++);
   if (!ok || NU2 < 1 || (size_t)NU2 > nwords)
      return fail("does not fit its first 200 words or the file, or counts no second voltage");
   U2.Set(NU2);
   for (Int_t k = 0; k < NU2; k++)
      U2[k] = word(w++);
   t0 = word(w++);
   dt = word(w++);
   NP = count(w++);
   // times above 1 ms are taken to be stored in ns
   if (std::fabs(t0) > sf::kSecondsUpTo)
      t0 *= 1e-9;
   if (std::fabs(dt) > sf::kSecondsUpTo)
      dt *= 1e-9;
   if (strings) {
      T = word(w++);
      Source = std::trunc(word(w++));
   }
   if (!ok)
      return fail("does not fit its first 200 words or the file");
   if (!CountsFit(*this)) {
      Clear();
      return false;
   }
   numxyz = Nx * Ny * Nz;
   if (type == 22)
      fseek(in, 4 * (long)w, SEEK_SET);
   if (strings) {
      fseek(in, 4 * (long)w, SEEK_SET);
      for (Char_t **s : {&User, &Sample, &Comment}) {
         int32_t len;
         if (fread(&len, 4, 1, in) != 1)
            return fail("ends before its texts");
         Decode(&len, 1, big);
         const long long left = size - ftell(in);
         if (len < 0 || len > left)
            return fail("announces a text longer than the file");
         std::unique_ptr<Char_t[]> str(new Char_t[len + 1]);
         if (fread(str.get(), 1, len, in) != (size_t)len)
            return fail("ends in its texts");
         str[len] = '\0';
         *s = str.release();
      }
   }
   return true;
}

bool PSTCT::ReadDataBin(Float_t time0)
{
   if (numxyz < 1 || NU1 < 1 || NU2 < 1 || NP < 1) {
      dksay::Problem("ReadWFsBin: the scan has no header to read waveforms for\n");
      return false;
   }
   const bool big = BLE_CODE == 1;
   int nsamp = 0;
   for (int f : WFOnOff)
      nsamp += (f == 1);
   const int npos = PositionRecordBin(type);
   const long long perPair = 4 + (long long)numxyz * (npos + (long long)nsamp * NP);
   const long long need = 4 * perPair * NU1 * NU2;
   const long long size = FileSize(in);
   const long long left = size - ftell(in);
   if (size < 0 || need > left) {
      dksay::Fail(nullptr, "PSTCT: the scan announces %lld bytes of data but the file holds %lld; no waveforms read\n",
                  need, left < 0 ? 0 : left);
      return false;
   }
   if (!BinsFit(*this))
      return false;
   dkscratch::NoDirectoryGuard noDir;
   Section sec;
   Prepare(*this, sec);
   Double_t lo, hi;
   Axis(*this, time0, lo, hi);
   std::vector<WaveFactory> make(4, WaveFactory(NP, lo, hi));
   WordReader words(in, big, need / 4);
   auto bad = [&](Int_t ii) {
      dksay::Fail(nullptr, "PSTCT: the scan file could not be read at waveform %d; no waveforms read\n", ii);
      return false;
   };
   for (Int_t i = 0; i < NU1; i++)
      for (Int_t j = 0; j < NU2; j++) {
         const Int_t first = numxyz * (j + NU2 * i);
         Float_t v[4];
         if (!words.Take(4, v))
            return bad(first);
         sec.U1[i] = v[0];
         sec.U2[j] = v[1];
         sec.I1[i * NU2 + j] = v[2];
         sec.I2[i * NU2 + j] = v[3];
         for (Int_t k = 0; k < numxyz; k++) {
            const Int_t ii = k + first;
            if (npos > 0) {
               Float_t rec[5];
               if (!words.Take(npos, rec))
                  return bad(ii);
               sec.xyz[0][ii] = rec[0];
               sec.xyz[1][ii] = rec[1];
               sec.xyz[2][ii] = rec[2];
               sec.xyz[7][ii] = rec[3];
               if (npos == 5)
                  sec.xyz[8][ii] = rec[4];
            }
            for (int t = 0; t < 4; t++)
               sec.xyz[3 + t][ii] = v[t];
            Float_t *samples[4];
            MakeWaveforms(*this, sec, ii, true, make, samples);
            for (int ch = 0; ch < 4; ch++)
               if (samples[ch]) {
                  if (!words.Take(NP, samples[ch]))
                     return bad(ii);
               }
         }
      }
   Commit(*this, sec);
   ClearCorrections();
   return true;
}

void PSTCT::ReadWFsBin(Float_t time0)
{
   dksay::Call call("PSTCT::ReadWFsBin");
   if (!in) {
      dksay::Problem("ReadWFsBin: no scan file open\n");
      return;
   }
   const long start = ftell(in);
   if (!ReadDataBin(time0))
      fseek(in, start, SEEK_SET);
}

// Reading of the measurement text files (internal header): a whole file in
// memory or a file read in bounded chunks, and a cursor over its white-space
// separated numbers and tokens, with the number syntax of the C stream
// functions (leading '+', inf, nan).
#ifndef DRIFTKIT_TEXTSCAN_H
#define DRIFTKIT_TEXTSCAN_H

#include "FileOpen.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <cstdint>
#include <sys/mman.h>
#include <sys/stat.h>

namespace dkio {

struct FileCloser {
   void operator()(FILE *f) const
   {
      if (f)
         fclose(f);
   }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Limits of what the readers take in, checked before anything is allocated:
// a measurement file of at most 1 GiB, a waveform of at most 10 million bins
// and a set of at most 20 million bins (or samples) in all.
constexpr long long kMaxFileBytes = 1LL << 30;
constexpr long long kMaxBins = 10000000;
constexpr long long kMaxTotalBins = 20000000;

// The whole content of a regular file of at most kMaxFileBytes; false when it
// cannot be opened or read. A directory, a device or a pipe (a stream without
// end such as /dev/zero) and a file over the limit are refused with `why` set.
inline bool ReadWholeFile(const char *name, std::string &out, std::string *why = nullptr)
{
   out.clear();
   const dkfmt::Opened o = dkfmt::OpenRegular(name, "rb");
   File f(o.file);
   if (!f) {
      if (why && (o.directory || o.special))
         *why = std::string(name) + " " + o.Why();
      return false;
   }
   struct stat st = {};
   fstat(fileno(f.get()), &st);
   if (st.st_size > kMaxFileBytes) {
      if (why)
         *why = std::string(name) + " is larger than the limit of " + std::to_string(kMaxFileBytes) + " bytes";
      return false;
   }
   // one read of the known size; a file that grows meanwhile is read up to the limit
   if (st.st_size > 0) {
      out.reserve((size_t)st.st_size);
      // a large file goes into huge pages where the system offers them: far
      // fewer page faults while the text is written (advice only)
      const uintptr_t huge = (uintptr_t)1 << 21;
      if (st.st_size >= (off_t)(8 * huge)) {
         const uintptr_t b = ((uintptr_t)out.data() + huge - 1) & ~(huge - 1);
         const uintptr_t e = ((uintptr_t)out.data() + (size_t)st.st_size) & ~(huge - 1);
         if (e > b)
            madvise((void *)b, e - b, MADV_HUGEPAGE);
      }
      out.resize((size_t)st.st_size);
      out.resize(fread(&out[0], 1, (size_t)st.st_size, f.get()));
   }
   char buf[1 << 16];
   size_t n;
   while ((n = fread(buf, 1, sizeof buf, f.get())) > 0) {
      if ((long long)(out.size() + n) > kMaxFileBytes) {
         if (why)
            *why = std::string(name) + " is larger than the limit of " + std::to_string(kMaxFileBytes) + " bytes";
         out.clear();
         return false;
      }
      out.append(buf, n);
   }
   if (ferror(f.get())) {
      if (why)
         *why = std::string(name) + " cannot be read";
      out.clear();
      return false;
   }
   return true;
}

inline bool IsSpace(char c)
{
   return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

class Cursor {
public:
   explicit Cursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

   void SkipSpace()
   {
      while (p_ < end_ && IsSpace(*p_))
         ++p_;
   }
   bool AtEnd()
   {
      SkipSpace();
      return p_ >= end_;
   }
   // Next number as the stream functions read a float; false at the end of the
   // text or when no number starts here (the cursor then stays put).
   bool Float(float &v)
   {
      SkipSpace();
      const char *s = p_;
      if (s < end_ && *s == '+')
         ++s;
      if (s < end_ && *s == '+')
         return false;
      auto r = std::from_chars(s, end_, v, std::chars_format::general);
      if (r.ec == std::errc::result_out_of_range) {
         // like strtof: overflow gives +-inf, underflow 0
         double d = 0;
         auto r2 = std::from_chars(s, end_, d, std::chars_format::general);
         if (r2.ec != std::errc() && r2.ec != std::errc::result_out_of_range)
            return false;
         v = (float)d;
         p_ = r2.ptr;
         return true;
      }
      if (r.ec != std::errc())
         return false;
      p_ = r.ptr;
      return true;
   }
   bool Int(int &v)
   {
      SkipSpace();
      const char *s = p_;
      if (s < end_ && *s == '+')
         ++s;
      auto r = std::from_chars(s, end_, v);
      if (r.ec != std::errc())
         return false;
      p_ = r.ptr;
      return true;
   }
   // Next white-space separated token; empty at the end of the text.
   // Next white-space separated word, valid until the next read (which may refill the buffer).
   std::string_view Token()
   {
      SkipSpace();
      const char *s = p_;
      while (p_ < end_ && !IsSpace(*p_))
         ++p_;
      return std::string_view(s, p_ - s);
   }
   // Everything from here to the end of the text.
   std::string_view Rest() const { return std::string_view(p_, end_ - p_); }
   size_t Remaining() const { return end_ - p_; }

private:
   const char *p_;
   const char *end_;
};

// Bytes of text a Stream reads at a time: 0 (the default) lets each reader
// choose (1 MB, which stays in the processor's cache, or 4 MB for the parallel
// parse); a small size can be set for a test of the chunk edges.
size_t StreamChunkBytes();
void SetStreamChunkBytes(size_t n);
// A function called after every chunk a Stream reads from a file (null: none),
// for a test of a file that changes while it is read.
void SetStreamReadHook(void (*hook)());
// A word longer than this is cut where the text held ends (no number is that long).
constexpr size_t kMaxWordBytes = 16u << 20;

// A measurement text file read in bounded chunks, with the same checks as
// ReadWholeFile (regular file, at most kMaxFileBytes, also for a file that
// grows while it is read) and the cursor interface of Cursor. The text held
// always ends at white space or at the end of the file, so no number or word
// is ever cut.
class Stream {
public:
   Stream() = default;
   Stream(const Stream &) = delete;
   Stream &operator=(const Stream &) = delete;

   // Opens the file; false when it cannot be opened or is refused (`why` set
   // for a directory, a device or pipe, a file over the limit).
   bool Open(const char *name, std::string *why = nullptr);
   // Whether reading failed after the opening (a read error, or a file that
   // grew beyond the limit), with the reason.
   bool Failed() const { return !why_.empty(); }
   // Chunks of n bytes from the next read on, unless a size was set for all streams.
   void PreferChunk(size_t n)
   {
      if (StreamChunkBytes() == 0)
         chunk_ = n;
   }
   const std::string &Why() const { return why_; }

   void SkipSpace()
   {
      for (;;) {
         while (p_ < end_ && IsSpace(*p_))
            ++p_;
         if (p_ < end_ || !Refill())
            return;
      }
   }
   bool AtEnd()
   {
      SkipSpace();
      return p_ >= end_;
   }
   bool Float(float &v)
   {
      SkipSpace();
      Cursor c(std::string_view(p_, end_ - p_));
      if (!c.Float(v))
         return false;
      p_ = end_ - c.Remaining();
      return true;
   }
   bool Int(int &v)
   {
      SkipSpace();
      Cursor c(std::string_view(p_, end_ - p_));
      if (!c.Int(v))
         return false;
      p_ = end_ - c.Remaining();
      return true;
   }
   // Next white-space separated word, valid until the next read (which may refill the buffer).
   std::string_view Token()
   {
      SkipSpace();
      const char *s = p_;
      while (p_ < end_ && !IsSpace(*p_))
         ++p_;
      return std::string_view(s, p_ - s);
   }
   // Bytes from here to the end of the file (its present size).
   unsigned long long Remaining() const;

   // The text held from here: whole numbers and words, empty only at the end
   // of the file (or of a failed read). Advance(q) moves to q inside it.
   std::string_view Window()
   {
      SkipSpace();
      return std::string_view(p_, end_ - p_);
   }
   void Advance(const char *q) { p_ = q; }
   // Reads the next chunk into a second buffer, which the next refill takes:
   // for a task reading beside the parse of the text held (which stays valid).
   void ReadAhead();

   // The rest of the text, chunk by chunk, to `out(text, n)`.
   template <class Out>
   void Rest(Out &&out)
   {
      for (;;) {
         if (data_ > p_)
            out(p_, (size_t)(data_ - p_));
         p_ = end_ = data_;
         if (!Refill(false))
            return;
      }
   }

private:
   // Keeps the text not yet parsed and reads the next chunk after it, up to
   // whole words when `words` is set; false at the end of the file or when the
   // read fails.
   bool Refill(bool words = true);

   const char *p_ = nullptr;    // parse position
   const char *end_ = nullptr;  // end of the whole words held
   const char *data_ = nullptr; // end of the text held (a cut word after end_)
   bool eof_ = false;
   File f_;
   std::string name_, why_;
   std::unique_ptr<char[]> buf_; // not zeroed: only what was read is looked at
   size_t cap_ = 0, chunk_ = 1 << 20;
   unsigned long long bufOffset_ = 0; // position of buf_[0] in the file (modulo 2^64)
   // the chunk read ahead, after room for the end of the text held before it
   static constexpr size_t kAheadRoom = 1 << 16;
   std::unique_ptr<char[]> ahead_;
   size_t aheadCap_ = 0, aheadN_ = 0;
   bool aheadReady_ = false;
   unsigned long long read_ = 0;      // bytes read so far
};

// A leading number of a token, as strtod reads it ("100V" gives 100).
inline bool LeadingFloat(std::string_view tok, float &v)
{
   Cursor c(tok);
   return c.Float(v);
}

} // namespace dkio

#endif

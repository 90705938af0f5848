// The chunked read of the measurement text files.
#include "TextScan.h"
#include "FileOpen.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace dkio {

namespace {
std::atomic<size_t> gChunk{0};
std::atomic<void (*)()> gHook{nullptr};

std::string TooLarge(const std::string &name)
{
   return name + " is larger than the limit of " + std::to_string(kMaxFileBytes) + " bytes";
}
} // namespace

size_t StreamChunkBytes()
{
   return gChunk.load(std::memory_order_relaxed);
}

void SetStreamChunkBytes(size_t n)
{
   gChunk.store(n, std::memory_order_relaxed);
}

void SetStreamReadHook(void (*hook)())
{
   gHook.store(hook);
}

bool Stream::Open(const char *name, std::string *why)
{
   const dkfmt::Opened o = dkfmt::OpenRegular(name, "rb");
   f_.reset(o.file);
   if (!f_) {
      if (why && (o.directory || o.special))
         *why = std::string(name) + " " + o.Why();
      return false;
   }
   if (o.size > kMaxFileBytes) {
      if (why)
         *why = TooLarge(name);
      f_.reset();
      return false;
   }
   name_ = name;
   // the buffer is read into directly: no stdio copy
   setvbuf(f_.get(), nullptr, _IONBF, 0);
   const size_t chunk = StreamChunkBytes();
   chunk_ = chunk ? chunk : 1 << 20;
   cap_ = 0;
   buf_.reset();
   p_ = end_ = data_ = nullptr;
   bufOffset_ = read_ = 0;
   eof_ = false;
   why_.clear();
   // a small file in one read of its size (and one more byte to see its end)
   const size_t whole = chunk_;
   if ((unsigned long long)o.size < chunk_)
      chunk_ = (size_t)o.size + 1;
   Refill();
   chunk_ = whole;
   return true;
}

unsigned long long Stream::Remaining() const
{
   if (!f_)
      return (unsigned long long)(data_ - p_);
   struct stat st = {};
   unsigned long long size = read_;
   if (fstat(fileno(f_.get()), &st) == 0 && (unsigned long long)st.st_size > size)
      size = (unsigned long long)st.st_size;
   const unsigned long long at = bufOffset_ + (unsigned long long)(p_ - buf_.get());
   return size > at ? size - at : 0;
}

void Stream::ReadAhead()
{
   if (eof_ || !f_ || aheadReady_)
      return;
   if (aheadCap_ < kAheadRoom + chunk_) {
      ahead_.reset(new char[kAheadRoom + chunk_]);
      aheadCap_ = kAheadRoom + chunk_;
   }
   aheadN_ = fread(ahead_.get() + kAheadRoom, 1, chunk_, f_.get());
   if (void (*hook)() = gHook.load())
      hook();
   aheadReady_ = true;
}

bool Stream::Refill(bool words)
{
   if (eof_ || !f_)
      return false;
   const size_t chunk = chunk_;
   for (;;) {
      const size_t keep = (size_t)(data_ - p_);
      const unsigned long long at = bufOffset_ + (unsigned long long)(p_ - buf_.get()); // file position of p_
      size_t n;
      if (aheadReady_ && keep <= kAheadRoom) {
         // the chunk read ahead: the text not yet parsed goes just before it, and the buffers swap
         aheadReady_ = false;
         n = aheadN_;
         char *q = ahead_.get() + kAheadRoom - keep;
         if (keep)
            memcpy(q, p_, keep);
         std::swap(buf_, ahead_);
         std::swap(cap_, aheadCap_);
         p_ = q;
      } else {
         // the text not yet parsed goes to the front of the buffer, the next chunk after it
         const size_t ahead = aheadReady_ ? aheadN_ : 0;
         if (cap_ < keep + std::max(chunk, ahead)) {
            // room for a chunk read ahead too, once the buffers swap
            const size_t cap = std::max(keep + std::max(chunk, ahead), kAheadRoom + chunk);
            std::unique_ptr<char[]> b(new char[cap]);
            if (keep)
               memcpy(b.get(), p_, keep);
            buf_ = std::move(b);
            cap_ = cap;
         } else if (keep && p_ != buf_.get()) {
            memmove(buf_.get(), p_, keep);
         }
         if (aheadReady_) {
            aheadReady_ = false;
            memcpy(buf_.get() + keep, ahead_.get() + kAheadRoom, ahead);
            n = ahead;
         } else {
            n = fread(buf_.get() + keep, 1, chunk, f_.get());
            if (void (*hook)() = gHook.load())
               hook();
         }
         p_ = buf_.get();
      }
      bufOffset_ = at - (unsigned long long)(p_ - buf_.get()); // modulo 2^64: p_ is at `at`
      data_ = p_ + keep + n;
      if (n == 0) {
         eof_ = true;
         if (ferror(f_.get())) {
            why_ = name_ + " cannot be read";
            p_ = end_ = data_;
            return false;
         }
         end_ = data_;
         return keep > 0;
      }
      read_ += n;
      struct stat st = {};
      if (read_ > (unsigned long long)kMaxFileBytes ||
          (fstat(fileno(f_.get()), &st) == 0 && st.st_size > kMaxFileBytes)) {
         // a file that grew beyond the limit while it was read
         why_ = TooLarge(name_);
         eof_ = true;
         p_ = end_ = data_;
         return false;
      }
      // the held text ends after the last white space; a word cut by the chunk
      // edge waits for the next chunk
      const char *e = data_;
      while (words && e > p_ && !IsSpace(e[-1]))
         --e;
      if (e > p_ || keep + n > kMaxWordBytes) {
         if (e == p_)
            e = data_;
         end_ = e;
         return true;
      }
      end_ = p_; // one word longer than the text held: read on
   }
}

} // namespace dkio

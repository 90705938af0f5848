// Baselines of the benchmarks: the least a reader of the same file must do,
// timed in the same run so that the ratios hold on a busy machine.
#ifndef DRIFTKIT_BENCH_BASELINES_H
#define DRIFTKIT_BENCH_BASELINES_H

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace dkbench {

// Reads a binary record in 1 MB pieces and reverses the byte order of every
// 32-bit word (the big-endian records of the multi-event scopes); returns a
// word of the file so that nothing is optimised away.
inline uint32_t FreadByteswap(const std::string &path)
{
   static std::vector<uint32_t> buf(1 << 18); // 1 MB
   std::unique_ptr<FILE, int (*)(FILE *)> f(fopen(path.c_str(), "rb"), &fclose);
   uint32_t acc = 0;
   size_t n;
   while (f && (n = fread(buf.data(), 4, buf.size(), f.get())) > 0) {
      for (size_t i = 0; i < n; i++)
         buf[i] = __builtin_bswap32(buf[i]);
      acc += buf[n - 1];
   }
   return acc;
}

// The whole file into `text` (its buffer reused from call to call) with one
// fread; false when it cannot be opened.
inline bool FreadWhole(const std::string &path, std::string &text)
{
   std::unique_ptr<FILE, int (*)(FILE *)> f(fopen(path.c_str(), "rb"), &fclose);
   if (!f)
      return false;
   fseek(f.get(), 0, SEEK_END);
   text.resize((size_t)ftell(f.get()));
   fseek(f.get(), 0, SEEK_SET);
   text.resize(fread(&text[0], 1, text.size(), f.get()));
   return true;
}

// std::from_chars of every number of a measurement text, words (header keys,
// the free text at the end) skipped; adds the numbers to `sum` and counts them.
inline void ParseNumbers(const std::string &text, double &sum, long &n)
{
   auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
   const char *p = text.data(), *end = p + text.size();
   while (p < end) {
      while (p < end && space(*p))
         ++p;
      float v;
      auto r = std::from_chars(p, end, v);
      if (r.ec != std::errc()) {
         while (p < end && !space(*p))
            ++p;
         continue;
      }
      sum += v;
      ++n;
      p = r.ptr;
   }
}

} // namespace dkbench

#endif

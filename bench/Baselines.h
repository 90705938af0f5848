// Baselines of the benchmarks: the least a reader of the same file must do,
// timed in the same run so that the ratios hold on a busy machine.
#ifndef DRIFTKIT_BENCH_BASELINES_H
#define DRIFTKIT_BENCH_BASELINES_H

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

} // namespace dkbench

#endif

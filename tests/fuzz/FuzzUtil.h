// Shared part of the libFuzzer harnesses: each harness defines
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
// and DKFuzzSeeds(dir), which writes its seed corpus (simulated measurements)
// into dir. Standard output is silenced and ROOT's messages below kFatal are
// swallowed, so that the fuzzer's own report on standard error stays readable.
// Run with DK_FUZZ_SEEDS=<dir> set, a harness writes its seeds and ends.
#ifndef DRIFTKIT_FUZZUTIL_H
#define DRIFTKIT_FUZZUTIL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Written by each harness: the seed corpus in dir; 0 when all went well.
int DKFuzzSeeds(const std::string &dir);

namespace dkfuzz {

// A file of this process holding exactly the bytes given, for the readers that
// take a file name; the name stays the same from call to call.
const std::string &InputFile(const uint8_t *data, size_t size, const std::string &suffix = "");
// The directory that holds InputFile's files (for readers of several files).
const std::string &WorkDir();
// Writes bytes to path (seed files, extra input files); false when it fails.
bool Write(const std::string &path, const void *data, size_t size);
bool Write(const std::string &path, const std::string &text);
// Writes to path one leading byte (the harness's choice of format) and then the
// bytes of the file `from`, which is removed; false when either fails.
bool WriteLed(const std::string &path, char lead, const std::string &from);

// Inputs of the harnesses of numbered files: up to four files in one input,
// separated by this line.
inline constexpr std::string_view kNumberedSeparator = "@@NEXT@@\n";
// The numbered files of an input, STEM1.txt ... (at most four), the one after
// them removed; returns how many were written.
size_t WriteNumbered(const std::string &stem, std::string_view in);
// Appends the numbered files STEM1.txt ... STEMcount.txt to `all`, separated,
// and removes them: a seed made of a simulated set; false when one is missing.
bool JoinNumbered(const std::string &stem, size_t count, std::string &all);

} // namespace dkfuzz

#endif

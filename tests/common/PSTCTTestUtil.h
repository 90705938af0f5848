// Scan fixtures for the PSTCT tests: a simulated scan written in one of its
// three forms into a temporary directory and read back.
#ifndef DRIFTKIT_PSTCTTESTUTIL_H
#define DRIFTKIT_PSTCTTESTUTIL_H

#include "PSTCT.h"
#include "ScanSim.h"
#include "TestUtil.h"

#include <memory>
#include <string>

namespace dktest {

enum ScanForm { kTextForm = 0, kBigEndianForm = 1, kLittleEndianForm = 2 };

inline std::string WriteScan(const TempDir &dir, const scansim::Model &m, int form, const std::string &name = "scan")
{
   const std::string path = dir.File(name + (form == kTextForm ? ".txt" : form == kBigEndianForm ? "_be.bin" : "_le.bin"));
   if (form == kTextForm)
      scansim::WriteText(path, m);
   else
      scansim::WriteBinary(path, m, form == kBigEndianForm);
   return path;
}

// The scan read from path with the reader of `form`; what it printed goes to *out.
inline std::unique_ptr<PSTCT> ReadScan(const std::string &path, int form, float time0 = 0, std::string *out = nullptr)
{
   std::unique_ptr<PSTCT> s;
   const std::string text = CaptureStdout([&] { s.reset(new PSTCT(const_cast<char *>(path.c_str()), time0, form)); });
   if (out)
      *out = text;
   return s;
}

inline std::unique_ptr<PSTCT> Simulate(const TempDir &dir, const scansim::Model &m, int form = kBigEndianForm,
                                       const std::string &name = "scan")
{
   return ReadScan(WriteScan(dir, m, form, name), form);
}

} // namespace dktest

#endif

// The one open step of every reader (internal header): a measurement file is
// opened without blocking and checked to be a regular file before anything is
// read from it, so that a FIFO, a device such as /dev/zero, a directory or a
// symbolic-link loop is refused at once instead of blocking or growing the
// text without end.
#ifndef DRIFTKIT_FILEOPEN_H
#define DRIFTKIT_FILEOPEN_H

#include <cstdio>
#include <string>

namespace dkfmt {

struct Opened {
   FILE *file = nullptr;   // the open regular file (the caller closes it), or null
   int error = 0;          // errno of a failed open (no such file, a link loop, no permission)
   bool directory = false; // refused: a directory
   bool special = false;   // refused: a FIFO, a device or a socket
   long long size = 0;     // bytes of the regular file
   // "is a directory" / "is not a regular file" / the system's reason of a failed open
   std::string Why() const;
};

// Opens `name` for reading in stdio mode `mode` ("r" or "rb") when it is a
// regular file.
Opened OpenRegular(const char *name, const char *mode = "rb");

// The first `n` bytes of a regular file (fewer when it is shorter); false when
// it cannot be opened or is not a regular file (`why` set).
bool ReadHead(const std::string &path, size_t n, std::string &head, long long &size, std::string &why);

} // namespace dkfmt

#endif

// The open step shared by the readers.
#include "FileOpen.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dkfmt {

// Opens a path for reading only if it is a regular file, and words the reason for a refusal. The
// descriptor is opened first and checked with fstat before a stdio stream is built on it, so the
// check and the later reads concern the same file. ReadHead goes through OpenRegular and passes on
// the text from Why.
std::string Opened::Why() const
{
   if (directory)
      return "is a directory";
   if (special)
      return "is not a regular file";
   return error ? std::strerror(error) : "";
}

Opened OpenRegular(const char *name, const char *mode)
{
   Opened o;
   if (!name) {
      o.error = ENOENT;
      return o;
   }
   // O_NONBLOCK: the open of a FIFO without a writer returns at once
   const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
   if (fd < 0) {
      o.error = errno;
      return o;
   }
   struct stat st = {};
   if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      o.directory = S_ISDIR(st.st_mode);
      o.special = !o.directory;
      close(fd);
      return o;
   }
   const int flags = fcntl(fd, F_GETFL);
   if (flags >= 0)
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
   o.file = fdopen(fd, mode);
   if (!o.file) {
      o.error = errno;
      close(fd);
      return o;
   }
   o.size = (long long)st.st_size;
   return o;
}

bool ReadHead(const std::string &path, size_t n, std::string &head, long long &size, std::string &why)
{
   head.clear();
   Opened o = OpenRegular(path.c_str(), "rb");
   if (!o.file) {
      why = o.Why();
      return false;
   }
   head.resize(n);
   // Cuts the buffer to what fread delivered: n = 4096 on a 100-byte file leaves 100.
   head.resize(fread(&head[0], 1, n, o.file));
   size = o.size;
   fclose(o.file);
   return true;
}

} // namespace dkfmt

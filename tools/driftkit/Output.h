// driftkit: how the program writes its outputs. Each file goes to a temporary
// name in its directory and is renamed into place once complete (a rename is
// atomic on one file system), so a failed rerun leaves the earlier run's files
// whole; a lock file makes a second run into the same directory wait for
// nothing and refuse at once.
#ifndef DRIFTKIT_OUTPUT_H
#define DRIFTKIT_OUTPUT_H

#include <functional>
#include <string>

class TCanvas;

namespace dkcli {

// Creates the directory and its parents; false with a reason.
bool MakeDirs(const std::string &dir, std::string &reason);
// Writes `text` to path through a temporary file and a rename; false with a reason.
bool WriteFileAtomic(const std::string &path, const std::string &text, std::string &reason);
// Saves the canvas as the PNG file `png` through a temporary file and a rename.
bool SaveCanvasAtomic(TCanvas &c, const std::string &png, std::string &reason);

// For tests: called with each final path before its temporary file is renamed;
// returning false makes that write fail as a full disk would. Null: none.
void SetWriteFailureHook(std::function<bool(const std::string &path)> hook);

// The lock of an output directory, held while it lives.
class OutputLock {
public:
   OutputLock() = default;
   ~OutputLock();
   OutputLock(const OutputLock &) = delete;
   OutputLock &operator=(const OutputLock &) = delete;
   // False with a reason when another run holds the directory.
   bool Take(const std::string &dir, std::string &reason);

private:
   int fd_ = -1;
};

// Hex SHA-256 of the file (OpenSSL's libcrypto), read in chunks; "" when it cannot be read.
std::string Sha256OfFile(const std::string &path);

} // namespace dkcli

#endif

// driftkit: how the program writes its outputs. Each file goes to a temporary
// name in its directory and is renamed into place once complete (a rename is
// atomic on one file system), so a failed rerun leaves the earlier run's files
// whole; a lock file makes a second run into the same directory wait for
// nothing and refuse at once.
#ifndef DRIFTKIT_OUTPUT_H
#define DRIFTKIT_OUTPUT_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

class TCanvas;

namespace dkcli {

// Creates the directory and its parents; false with a reason.
bool MakeDirs(const std::string &dir, std::string &reason);
// The outputs of one input, written to temporary names beside their places
// and renamed into place together once all are complete: a run that fails on
// one of them (a full disk) leaves every file of an earlier run as it was.
class Staging {
public:
   Staging() = default;
   ~Staging() { Discard(); }
   Staging(const Staging &) = delete;
   Staging &operator=(const Staging &) = delete;
   // Writes `text` for path; false with a reason.
   bool Write(const std::string &path, const std::string &text, std::string &reason);
   // Saves the canvas as the PNG file for path; false with a reason.
   bool Save(TCanvas &c, const std::string &path, std::string &reason);
   // Where the file for path is until the commit (path itself when not staged).
   std::string Current(const std::string &path) const;
   // Renames every file into place; false with a reason (the files not yet renamed are removed).
   bool Commit(std::string &reason);
   // Removes the temporary files.
   void Discard();

private:
   std::vector<std::pair<std::string, std::string>> files_; // temporary name, place
};

// Writes the canvas as a PNG image to path, with ROOT's image printer
// (TImageDump) made here rather than named by the plugin manager, which would
// first read the handler of every printer (PostScript, SVG, PDF, TeX, image).
// As TCanvas::SaveAs does (which it calls outside batch mode), the file is
// there when it returns, unless it cannot be written.
void SavePng(TCanvas &c, const std::string &path);

// For tests: called with the place of each file written; returning false makes
// that write fail as a full disk would. Null: none.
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

// Hex SHA-256 of the file (Debian's libgcrypt), read in chunks; "" when it cannot be read.
std::string Sha256OfFile(const std::string &path);

} // namespace dkcli

#endif

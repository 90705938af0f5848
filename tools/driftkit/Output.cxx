// driftkit: atomic output files, the directory lock and the input's checksum.
#include "Output.h"

#include "TCanvas.h"
#include "TImageDump.h"
#include "TROOT.h"

#include <gcrypt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace dkcli {

namespace {

std::function<bool(const std::string &)> &Hook()
{
   static std::function<bool(const std::string &)> hook;
   return hook;
}

// PATH -> DIR/.NAME.tmp-PID (PNG files keep their extension: ROOT picks the format from it)
std::string TemporaryName(const std::string &path)
{
   const std::filesystem::path p(path);
   const std::string ext = p.extension() == ".png" ? ".png" : "";
   return (p.parent_path() / ("." + p.filename().string() + ".tmp-" + std::to_string(getpid()) + ext)).string();
}

// A write that the test hook turns into a full disk.
bool Refused(const std::string &path, std::string &reason)
{
   if (!Hook() || Hook()(path))
      return false;
   reason = "cannot write " + path + ": " + std::strerror(ENOSPC);
   return true;
}

} // namespace

void SetWriteFailureHook(std::function<bool(const std::string &path)> hook)
{
   Hook() = std::move(hook);
}

bool MakeDirs(const std::string &dir, std::string &reason)
{
   std::error_code ec;
   std::filesystem::create_directories(dir, ec);
   if (ec && !std::filesystem::is_directory(dir)) {
      reason = "cannot create the output directory " + dir + ": " + ec.message();
      return false;
   }
   if (!std::filesystem::is_directory(dir)) {
      reason = "the output directory " + dir + " is not a directory";
      return false;
   }
   return true;
}

bool Staging::Write(const std::string &path, const std::string &text, std::string &reason)
{
   const std::string tmp = TemporaryName(path);
   FILE *f = fopen(tmp.c_str(), "wb");
   if (!f) {
      reason = "cannot write " + path + ": " + std::strerror(errno);
      return false;
   }
   const bool written = fwrite(text.data(), 1, text.size(), f) == text.size() && fflush(f) == 0;
   const int err = errno;
   if (fclose(f) != 0 || !written) {
      std::remove(tmp.c_str());
      reason = "cannot write " + path + ": " + std::strerror(written ? errno : err);
      return false;
   }
   files_.push_back({tmp, path});
   return !Refused(path, reason);
}

void SavePng(TCanvas &c, const std::string &path)
{
   if (!gROOT->IsBatch()) { // on a screen the canvas saves what it shows
      c.SaveAs(path.c_str());
      return;
   }
   // the page as TPad::Print chooses it: landscape when wider than high
   const Double_t wide = c.XtoPixel(c.GetX2()), high = c.YtoPixel(c.GetY1());
   TImageDump image;
   image.SetName(path.c_str());
   image.Open(path.c_str(), high / wide < 1 ? 112 : 111);
   image.SetBit(TPad::kPrintingPS);
   // a printer of this name open among ROOT's specials: the canvas is painted
   // into it (a new page), which is written when it closes
   gROOT->GetListOfSpecials()->Add(&image);
   c.Print(path.c_str(), "png");
   gROOT->GetListOfSpecials()->Remove(&image);
}

bool Staging::Save(TCanvas &c, const std::string &path, std::string &reason)
{
   const std::string tmp = TemporaryName(path);
   SavePng(c, tmp);
   std::error_code ec;
   const bool written = std::filesystem::file_size(tmp, ec) > 0 && !ec;
   files_.push_back({tmp, path});
   if (!written) {
      reason = "cannot write " + path;
      return false;
   }
   return !Refused(path, reason);
}

std::string Staging::Current(const std::string &path) const
{
   for (const auto &f : files_)
      if (f.second == path)
         return f.first;
   return path;
}

bool Staging::Commit(std::string &reason)
{
   for (size_t i = 0; i < files_.size(); i++) {
      if (std::rename(files_[i].first.c_str(), files_[i].second.c_str()) != 0) {
         reason = "cannot write " + files_[i].second + ": " + std::strerror(errno);
         files_.erase(files_.begin(), files_.begin() + i);
         Discard();
         return false;
      }
   }
   files_.clear();
   return true;
}

void Staging::Discard()
{
   for (const auto &f : files_)
      std::remove(f.first.c_str());
   files_.clear();
}

OutputLock::~OutputLock()
{
   if (fd_ >= 0)
      close(fd_); // releases the lock
}

bool OutputLock::Take(const std::string &dir, std::string &reason)
{
   const std::string path = (std::filesystem::path(dir) / ".driftkit.lock").string();
   fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
   if (fd_ < 0) {
      reason = "cannot create the lock file " + path + ": " + std::strerror(errno);
      return false;
   }
   if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      close(fd_);
      fd_ = -1;
      reason = "another driftkit run is writing into " + dir + "; wait for it or give another --out";
      return false;
   }
   return true;
}

std::string Sha256OfFile(const std::string &path)
{
   // libgcrypt's SHA-256 (the processor's SHA instructions where it has them: 1.7 GB/s
   // here, 7x libmd's portable code, which took 4 s of a 1 GB record's analysis). Its
   // symbols have names of their own: the digest cannot be taken over by another
   // library's OpenSSL loaded into the same process (pyarrow's parquet carries one, and a
   // Python session that imported pandas first crashed in it).
   static const bool ready = gcry_check_version(nullptr) != nullptr; // once, before any use
   std::unique_ptr<FILE, int (*)(FILE *)> f(fopen(path.c_str(), "rb"), fclose);
   gcry_md_hd_t md = nullptr;
   if (!ready || !f || gcry_md_open(&md, GCRY_MD_SHA256, 0) != 0)
      return "";
   std::unique_ptr<gcry_md_handle, void (*)(gcry_md_hd_t)> hold(md, gcry_md_close);
   std::vector<unsigned char> buf(1 << 20);
   size_t n;
   while ((n = fread(buf.data(), 1, buf.size(), f.get())) > 0)
      gcry_md_write(md, buf.data(), n);
   if (ferror(f.get()))
      return "";
   const unsigned char *digest = gcry_md_read(md, GCRY_MD_SHA256);
   const unsigned len = gcry_md_get_algo_dlen(GCRY_MD_SHA256);
   std::string hex;
   char two[3];
   for (unsigned i = 0; i < len; i++) {
      snprintf(two, sizeof two, "%02x", digest[i]);
      hex += two;
   }
   return hex;
}

} // namespace dkcli

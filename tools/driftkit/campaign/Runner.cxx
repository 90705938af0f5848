// The campaign's runner: one process of the driftkit program per file, at most
// P at once (posix_spawn), each writing into a directory of its own.
#include "Campaign.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace dkcampaign {

namespace {

using Clock = std::chrono::steady_clock;

bool MakeDir(const std::string &dir, std::string &reason)
{
   std::string part;
   for (size_t pos = 0; pos != std::string::npos;) {
      pos = dir.find('/', pos + 1);
      part = dir.substr(0, pos);
      if (part.empty())
         continue;
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
         reason = "cannot make the directory " + part + ": " + strerror(errno);
         return false;
      }
   }
   struct stat st;
   if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      reason = "cannot make the directory " + dir + ": it is not a directory";
      return false;
   }
   return true;
}

// The file's name without its folders and its last extension ("data/a_15.tct" -> "a_15").
std::string Stem(const std::string &path)
{
   std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
   const size_t dot = base.find_last_of('.');
   if (dot != std::string::npos && dot > 0)
      base = base.substr(0, dot);
   return base.empty() ? "file" : base;
}

// The last line that is not empty of a text file.
std::string LastLine(const std::string &path)
{
   std::ifstream in(path);
   std::string line, last;
   while (std::getline(in, line))
      if (line.find_first_not_of(" \t\r") != std::string::npos)
         last = line;
   return last;
}

void ShowProgress(bool on, int done, int n, int failed, const std::string &file)
{
   if (!on)
      return;
   const bool tty = isatty(2);
   fprintf(stderr, "%sdriftkit: files [%d/%d%s] %s%s", tty ? "\r\033[K" : "", done, n,
           failed ? (", " + std::to_string(failed) + " failed").c_str() : "", file.c_str(), tty ? "" : "\n");
   if (tty && done == n)
      fprintf(stderr, "\n");
   fflush(stderr);
}

} // namespace

int DefaultJobs()
{
   cpu_set_t set;
   CPU_ZERO(&set);
   if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
      return CPU_COUNT(&set);
   const long n = sysconf(_SC_NPROCESSORS_ONLN);
   return n > 0 ? (int)n : 1;
}

namespace {

// One directory per file, named after it.
void NameJobs(const std::vector<std::string> &files, const RunOptions &opt, std::vector<Job> &jobs)
{
   std::set<std::string> taken;
   for (size_t k = 0; k < files.size(); k++) {
      jobs[k].input = files[k];
      std::string name = Stem(files[k]);
      for (int n = 2; taken.count(name); n++)
         name = Stem(files[k]) + "-" + std::to_string(n);
      taken.insert(name);
      jobs[k].outDir = opt.oneDirectory ? opt.out : opt.out + "/" + name;
   }
}

// The analyses started up to opt.jobs at once, each file's outcome kept when it ends.
class Pool {
public:
   Pool(const std::vector<std::string> &files, const RunOptions &opt, std::vector<Job> &jobs)
       : opt_(opt), jobs_(jobs), logs(files.size()), outs(files.size()), total((int)files.size()),
         progress(opt.progress == 1 || (opt.progress == -1 && isatty(2)))
   {
      // where each analysis writes what it prints
      for (size_t k = 0; k < files.size(); k++) {
         logs[k] = opt.oneDirectory
                       ? opt.out + "/.driftkit-" + std::to_string(getpid()) + "-" + std::to_string(k) + ".log"
                       : jobs[k].outDir + "/driftkit.log";
         if (opt.oneDirectory)
            outs[k] = logs[k].substr(0, logs[k].size() - 4) + ".out";
      }
   }

   // The analysis of file k has ended with `code`; `why` its reason, when known.
   void Finish(size_t k, int code, const std::string &why)
   {
      const RunOptions &opt = opt_;
      std::vector<Job> &jobs = jobs_;
      Job &j = jobs[k];
      j.exitCode = code;
      if (!outs[k].empty()) {
         // what the analysis printed on stdout, as it would have printed it here
         if (FILE *printed = fopen(outs[k].c_str(), "rb")) {
            char buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, printed)) > 0)
               fwrite(buf, 1, n, stdout);
            fclose(printed);
            fflush(stdout);
         }
      }
      if (code != 0) {
         j.reason = why.empty() ? LastLine(logs[k]) : why;
         if (j.reason.empty())
            j.reason = "the analysis ended with exit status " + std::to_string(code);
         failed++;
      }
      if (opt.oneDirectory) {
         unlink(logs[k].c_str());
         unlink(outs[k].c_str());
      }
      done++;
      ShowProgress(progress, done, total, failed, j.input);
   }

   // Starts the analysis of file k in a forked child; false when it cannot be started.
   bool StartForked(size_t k, std::string &reason)
   {
      const RunOptions &opt = opt_;
      Job &j = jobs_[k];
      const std::string &log = logs[k];
      fflush(nullptr); // nothing buffered twice
      const pid_t pid = fork();
      if (pid == 0) {
         const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         const int out = outs[k].empty() ? fd : open(outs[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         const int null = open("/dev/null", O_RDONLY);
         if (fd >= 0)
            dup2(fd, 2);
         if (out >= 0)
            dup2(out, 1);
         if (null >= 0)
            dup2(null, 0);
         const int code = opt.analyse(k, j.outDir);
         fflush(nullptr);
         _exit(code);
      }
      if (pid < 0) {
         reason = std::string("cannot start the analysis of ") + j.input + ": " + strerror(errno);
         Finish(k, 127, reason);
         return false;
      }
      running[pid] = k;
      started[pid] = Clock::now();
      return true;
   }

   // Starts the program on file k; false when it cannot be started.
   bool StartProgram(size_t k, std::vector<char *> &argv, std::string &reason)
   {
      const RunOptions &opt = opt_;
      const std::string &log = logs[k];
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      if (outs[k].empty()) {
         posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         posix_spawn_file_actions_adddup2(&fa, 1, 2);
      } else {
         posix_spawn_file_actions_addopen(&fa, 1, outs[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      }
      posix_spawn_file_actions_addclose(&fa, 0);
      pid_t pid = 0;
      const int err = posix_spawn(&pid, opt.program.c_str(), &fa, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&fa);
      if (err != 0) {
         reason = "cannot start " + opt.program + ": " + strerror(err);
         Finish(k, 127, reason);
         return false;
      }
      running[pid] = k;
      started[pid] = Clock::now();
      return true;
   }

   // Waits for one analysis to end and keeps its outcome.
   void WaitOne()
   {
      std::vector<Job> &jobs = jobs_;
      int status = 0;
      const pid_t pid = waitpid(-1, &status, 0);
      if (pid < 0) {
         if (errno == EINTR)
            return;
         // no child left to wait for: the remaining ones are lost
         for (auto &r : running)
            Finish(r.second, -1, "lost track of its analysis");
         running.clear();
         return;
      }
      auto it = running.find(pid);
      if (it == running.end())
         return; // a child of someone else in this process
      const size_t k = it->second;
      running.erase(it);
      jobs[k].seconds = std::chrono::duration<double>(Clock::now() - started[pid]).count();
      started.erase(pid);
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
      Finish(k, code,
             WIFSIGNALED(status) ? std::string("the analysis was killed by signal ") +
                                       std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")"
                                 : "");
   }

   std::map<pid_t, size_t> running;

private:
   const RunOptions &opt_;
   std::vector<Job> &jobs_;
   std::vector<std::string> logs, outs;
   std::map<pid_t, Clock::time_point> started;
   int done = 0, failed = 0;
   const int total;
   const bool progress;
};

} // namespace

std::vector<Job> RunFiles(const std::vector<std::string> &files, const RunOptions &opt, bool &ok, std::string &reason)
{
   ok = true;
   std::vector<Job> jobs(files.size());
   if (!MakeDir(opt.out, reason)) {
      ok = false;
      return jobs;
   }
   NameJobs(files, opt, jobs);
   Pool pool(files, opt, jobs);
   const int P = opt.jobs > 0 ? opt.jobs : DefaultJobs();
   size_t next = 0;
   while (next < files.size() || !pool.running.empty()) {
      // start analyses up to P at once
      while (next < files.size() && (int)pool.running.size() < P) {
         const size_t k = next++;
         Job &j = jobs[k];
         std::string why;
         if (!MakeDir(j.outDir, why)) {
            pool.Finish(k, 3, why);
            continue;
         }
         std::vector<std::string> args;
         args.push_back(opt.program);
         args.insert(args.end(), opt.args.begin(), opt.args.end());
         args.insert(args.end(), {"-o", j.outDir, j.input});
         std::vector<char *> argv;
         for (std::string &a : args)
            argv.push_back(&a[0]);
         argv.push_back(nullptr);
         if (!(opt.analyse ? pool.StartForked(k, reason) : pool.StartProgram(k, argv, reason)))
            ok = false;
      }
      if (pool.running.empty())
         break;
      pool.WaitOne();
   }
   return jobs;
}

} // namespace dkcampaign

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

std::vector<Job> RunFiles(const std::vector<std::string> &files, const RunOptions &opt, bool &ok, std::string &reason)
{
   ok = true;
   std::vector<Job> jobs(files.size());
   if (!MakeDir(opt.out, reason)) {
      ok = false;
      return jobs;
   }
   // one directory per file, named after it
   std::set<std::string> taken;
   for (size_t k = 0; k < files.size(); k++) {
      jobs[k].input = files[k];
      std::string name = Stem(files[k]);
      for (int n = 2; taken.count(name); n++)
         name = Stem(files[k]) + "-" + std::to_string(n);
      taken.insert(name);
      jobs[k].outDir = opt.oneDirectory ? opt.out : opt.out + "/" + name;
   }
   // where each analysis writes what it prints
   std::vector<std::string> logs(files.size()), outs(files.size());
   for (size_t k = 0; k < files.size(); k++) {
      logs[k] = opt.oneDirectory ? opt.out + "/.driftkit-" + std::to_string(getpid()) + "-" + std::to_string(k) + ".log"
                                 : jobs[k].outDir + "/driftkit.log";
      if (opt.oneDirectory)
         outs[k] = logs[k].substr(0, logs[k].size() - 4) + ".out";
   }
   const int P = opt.jobs > 0 ? opt.jobs : DefaultJobs();
   const bool progress = opt.progress == 1 || (opt.progress == -1 && isatty(2));
   std::map<pid_t, size_t> running;
   std::map<pid_t, Clock::time_point> started;
   size_t next = 0;
   int done = 0, failed = 0;
   const int n = (int)files.size();

   auto finish = [&](size_t k, int code, const std::string &why) {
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
      ShowProgress(progress, done, n, failed, j.input);
   };

   while (next < files.size() || !running.empty()) {
      // start analyses up to P at once
      while (next < files.size() && (int)running.size() < P) {
         const size_t k = next++;
         Job &j = jobs[k];
         std::string why;
         if (!MakeDir(j.outDir, why)) {
            finish(k, 3, why);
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
         const std::string &log = logs[k];
         if (opt.analyse) {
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
               ok = false;
               finish(k, 127, reason);
               continue;
            }
            running[pid] = k;
            started[pid] = Clock::now();
            continue;
         }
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
            ok = false;
            finish(k, 127, reason);
            continue;
         }
         running[pid] = k;
         started[pid] = Clock::now();
      }
      if (running.empty())
         break;
      int status = 0;
      const pid_t pid = waitpid(-1, &status, 0);
      if (pid < 0) {
         if (errno == EINTR)
            continue;
         // no child left to wait for: the remaining ones are lost
         for (auto &r : running)
            finish(r.second, -1, "lost track of its analysis");
         running.clear();
         continue;
      }
      auto it = running.find(pid);
      if (it == running.end())
         continue; // a child of someone else in this process
      const size_t k = it->second;
      running.erase(it);
      jobs[k].seconds = std::chrono::duration<double>(Clock::now() - started[pid]).count();
      started.erase(pid);
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
      finish(k, code,
             WIFSIGNALED(status) ? std::string("the analysis was killed by signal ") +
                                       std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")"
                                 : "");
   }
   return jobs;
}

} // namespace dkcampaign

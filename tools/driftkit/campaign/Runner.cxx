// The campaign's runner: the files analysed by at most P workers forked from
// this process, or by one process of the driftkit program per file, P at once
// (posix_spawn), each writing into a directory of its own.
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

#include <algorithm>
#include <cstdint>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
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

// Where each file's analysis writes what it prints, and the order its table is
// printed in.
struct Runs {
   const RunOptions &opt;
   std::vector<Job> &jobs;
   std::vector<std::string> logs, outs; // per file: its stderr, and its stdout when it goes to this one's
   std::vector<char> done;              // per file: finished
   size_t printed = 0;                  // the files before this one have had their stdout copied here
   int finished = 0, failed = 0;
   bool progress = false;

   Runs(const std::vector<std::string> &files, const RunOptions &o, std::vector<Job> &j)
       : opt(o), jobs(j), logs(files.size()), outs(files.size()), done(files.size(), 0)
   {
      for (size_t k = 0; k < files.size(); k++) {
         logs[k] = opt.oneDirectory
                      ? opt.out + "/.driftkit-" + std::to_string(getpid()) + "-" + std::to_string(k) + ".log"
                      : jobs[k].outDir + "/driftkit.log";
         if (opt.oneDirectory)
            outs[k] = logs[k].substr(0, logs[k].size() - 4) + ".out";
      }
      progress = opt.progress == 1 || (opt.progress == -1 && isatty(2));
   }

   // File k is done with exit status `code` (and this reason, else its log's
   // last line). Its stdout is printed here once every file before it has been
   // printed: the tables come out in the order of the files, as one after
   // another.
   void Finish(size_t k, int code, const std::string &why)
   {
      Job &j = jobs[k];
      j.exitCode = code;
      if (code != 0) {
         j.reason = why.empty() ? LastLine(logs[k]) : why;
         if (j.reason.empty())
            j.reason = "the analysis ended with exit status " + std::to_string(code);
         failed++;
      }
      if (opt.oneDirectory)
         unlink(logs[k].c_str());
      done[k] = 1;
      for (; printed < done.size() && done[printed]; printed++) {
         if (outs[printed].empty())
            continue;
         // what the analysis printed on stdout, as it would have printed it here
         if (FILE *out = fopen(outs[printed].c_str(), "rb")) {
            char buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, out)) > 0)
               fwrite(buf, 1, n, stdout);
            fclose(out);
            fflush(stdout);
         }
         unlink(outs[printed].c_str());
      }
      finished++;
      ShowProgress(progress, finished, (int)jobs.size(), failed, j.input);
   }
};

// The exit status of a process as waitpid gives it: its own, or 128 + the
// signal that ended it (with the reason in words).
int StatusCode(int status, std::string &why)
{
   if (WIFSIGNALED(status)) {
      why = std::string("the analysis was killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
            strsignal(WTERMSIG(status)) + ")";
      return 128 + WTERMSIG(status);
   }
   return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WriteAll(int fd, const void *data, size_t size)
{
   const char *p = static_cast<const char *>(data);
   while (size > 0) {
      const ssize_t n = write(fd, p, size);
      if (n < 0 && errno == EINTR)
         continue;
      if (n <= 0)
         return false;
      p += n;
      size -= (size_t)n;
   }
   return true;
}

// Reads exactly `size` bytes; false at the end of the stream (the writer gone).
bool ReadAll(int fd, void *data, size_t size)
{
   char *p = static_cast<char *>(data);
   while (size > 0) {
      const ssize_t n = read(fd, p, size);
      if (n < 0 && errno == EINTR)
         continue;
      if (n <= 0)
         return false;
      p += n;
      size -= (size_t)n;
   }
   return true;
}

// One forked worker: it takes the index of a file from `tasks`, analyses it with
// its stdout and stderr in the file's logs, answers the exit status on
// `answers`, and so on until `tasks` is closed.
struct Worker {
   pid_t pid = -1;
   int tasks = -1, answers = -1; // this process' ends of the two pipes
   long file = -1;               // the file it is analysing, -1 none
   Clock::time_point since;
};

struct Answer {
   uint64_t file;
   int32_t code;
};

[[noreturn]] void WorkerLoop(int tasks, int answers, const RunOptions &opt, const std::vector<Job> &jobs,
                             const Runs &runs)
{
   const int null = open("/dev/null", O_RDONLY);
   if (null >= 0) {
      dup2(null, 0);
      close(null);
   }
   uint64_t k = 0;
   while (ReadAll(tasks, &k, sizeof k) && k < jobs.size()) {
      fflush(nullptr);
      const int log = open(runs.logs[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const int out =
          runs.outs[k].empty() ? log : open(runs.outs[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (log >= 0)
         dup2(log, 2);
      if (out >= 0)
         dup2(out, 1);
      Answer a{}; // no stray padding bytes through the pipe
      a.file = k;
      a.code = opt.analyse(k, jobs[k].outDir);
      fflush(nullptr);
      if (out >= 0 && out != log)
         close(out);
      if (log >= 0)
         close(log);
      if (!WriteAll(answers, &a, sizeof a))
         break;
   }
   _exit(0);
}

// The files analysed by at most P workers forked from this process, each
// taking the next file when it is done with one: each worker is forked once and
// inherits what this process has loaded, so a file costs its analysis only.
// A worker that dies (a crash in one file) gives that file its signal or exit
// status, and a new worker goes on with the files left.
void RunInWorkers(const RunOptions &opt, std::vector<Job> &jobs, Runs &runs, bool &ok, std::string &reason)
{
   const size_t n = jobs.size();
   const size_t P = std::min(n, (size_t)(opt.jobs > 0 ? opt.jobs : DefaultJobs()));
   // a worker that is gone must not end this process when it is handed a file
   struct sigaction ignore = {}, old = {};
   ignore.sa_handler = SIG_IGN;
   sigaction(SIGPIPE, &ignore, &old);
   std::vector<Worker> workers;
   size_t next = 0; // the next file to hand out

   // the next file whose directory can be made, or n
   auto NextFile = [&]() {
      for (; next < n; next++) {
         std::string why;
         if (MakeDir(jobs[next].outDir, why))
            return next++;
         runs.Finish(next, 3, why);
      }
      return n;
   };
   auto Give = [&](Worker &w, size_t k) {
      w.file = (long)k;
      w.since = Clock::now();
      const uint64_t task = k;
      if (!WriteAll(w.tasks, &task, sizeof task)) {
         // the worker is gone: it is waited for below, and the file goes to another one
         w.file = -1;
         next = std::min(next, k);
      }
   };
   auto Start = [&](size_t k) {
      int t[2], a[2];
      if (pipe2(t, O_CLOEXEC) != 0 || pipe2(a, O_CLOEXEC) != 0) {
         reason = std::string("cannot start the analysis of ") + jobs[k].input + ": " + strerror(errno);
         return false;
      }
      fflush(nullptr); // nothing buffered twice
      const pid_t pid = fork();
      if (pid == 0) {
         sigaction(SIGPIPE, &old, nullptr); // the analysis as in a process of its own
         for (const Worker &o : workers) {
            close(o.tasks);
            close(o.answers);
         }
         close(t[1]);
         close(a[0]);
         WorkerLoop(t[0], a[1], opt, jobs, runs);
      }
      close(t[0]);
      close(a[1]);
      if (pid < 0) {
         reason = std::string("cannot start the analysis of ") + jobs[k].input + ": " + strerror(errno);
         close(t[1]);
         close(a[0]);
         return false;
      }
      Worker w;
      w.pid = pid;
      w.tasks = t[1];
      w.answers = a[0];
      workers.push_back(w);
      Give(workers.back(), k);
      return true;
   };
   auto Retire = [&](size_t i) {
      close(workers[i].tasks);
      close(workers[i].answers);
      workers.erase(workers.begin() + (long)i);
   };

   while (workers.size() < P) {
      const size_t k = NextFile();
      if (k == n)
         break;
      if (!Start(k)) {
         ok = false;
         runs.Finish(k, 127, reason);
         break;
      }
   }
   while (!workers.empty()) {
      std::vector<pollfd> fds;
      for (const Worker &w : workers)
         fds.push_back({w.answers, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0) {
         if (errno == EINTR)
            continue;
         break;
      }
      for (size_t i = fds.size(); i-- > 0;) {
         if (!fds[i].revents)
            continue;
         Worker &w = workers[i];
         Answer a{};
         if (ReadAll(w.answers, &a, sizeof a) && (long)a.file == w.file) {
            jobs[a.file].seconds = std::chrono::duration<double>(Clock::now() - w.since).count();
            w.file = -1;
            runs.Finish(a.file, a.code, "");
            const size_t k = NextFile();
            if (k < n)
               Give(w, k);
            else
               close(w.tasks), w.tasks = -1;
            if (w.file >= 0 || w.tasks < 0)
               continue;
         }
         // the worker ended: in the middle of a file, that file ends as the worker did
         int status = 0;
         while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
         }
         if (w.file >= 0) {
            std::string why;
            const int code = StatusCode(status, why);
            jobs[(size_t)w.file].seconds = std::chrono::duration<double>(Clock::now() - w.since).count();
            runs.Finish((size_t)w.file, code == 0 ? -1 : code, why.empty() && code == 0 ? "lost track of its analysis" : why);
         }
         if (w.tasks >= 0)
            close(w.tasks);
         w.tasks = -1;
         const bool more = next < n;
         Retire(i);
         if (more) {
            const size_t k = NextFile();
            if (k < n && !Start(k)) {
               ok = false;
               runs.Finish(k, 127, reason);
            }
         }
      }
   }
   // the workers whose tasks were closed end by themselves
   sigaction(SIGPIPE, &old, nullptr);
}

} // namespace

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
   Runs runs(files, opt, jobs);
   if (opt.analyse) {
      RunInWorkers(opt, jobs, runs, ok, reason);
      return jobs;
   }
   // a new program per file, at most P at once
   const int P = opt.jobs > 0 ? opt.jobs : DefaultJobs();
   std::map<pid_t, size_t> running;
   std::map<pid_t, Clock::time_point> started;
   size_t next = 0;
   while (next < files.size() || !running.empty()) {
      while (next < files.size() && (int)running.size() < P) {
         const size_t k = next++;
         Job &j = jobs[k];
         std::string why;
         if (!MakeDir(j.outDir, why)) {
            runs.Finish(k, 3, why);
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
         const std::string &log = runs.logs[k];
         posix_spawn_file_actions_t fa;
         posix_spawn_file_actions_init(&fa);
         if (runs.outs[k].empty()) {
            posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2(&fa, 1, 2);
         } else {
            posix_spawn_file_actions_addopen(&fa, 1, runs.outs[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         }
         posix_spawn_file_actions_addclose(&fa, 0);
         pid_t pid = 0;
         const int err = posix_spawn(&pid, opt.program.c_str(), &fa, nullptr, argv.data(), environ);
         posix_spawn_file_actions_destroy(&fa);
         if (err != 0) {
            reason = "cannot start " + opt.program + ": " + strerror(err);
            ok = false;
            runs.Finish(k, 127, reason);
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
            runs.Finish(r.second, -1, "lost track of its analysis");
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
      std::string why;
      const int code = StatusCode(status, why);
      runs.Finish(k, code, why);
   }
   return jobs;
}

} // namespace dkcampaign

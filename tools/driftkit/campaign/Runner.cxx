// The campaign's runner: the files analysed by at most P workers forked from
// this process, or by one process of the driftkit program per file, P at once
// (posix_spawn), each writing into a directory of its own.
#include "Campaign.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

#include "TSystem.h"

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

   // File k is done with exit status `code` and, when it failed, this reason:
   // the analysis' own (`told`) or the runner's. Its stdout is printed here
   // once every file before it has been printed.
   void Finish(size_t k, int code, const std::string &why, bool told = false)
   {
      Job &j = jobs[k];
      j.exitCode = code;
      if (code != 0) {
         j.reason = why;
         j.reasonOfAnalysis = told && !why.empty();
         if (j.reason.empty())
            j.reason = "the analysis ended with exit status " + std::to_string(code);
         failed++;
      }
      if (opt.oneDirectory)
         unlink(logs[k].c_str());
      done[k] = 1;
      PrintInOrder();
      finished++;
      ShowProgress(progress, finished, (int)jobs.size(), failed, j.input);
   }

   // The stdout of the files done, up to the first one that is not: the tables
   // come out in the order of the files, as one after another prints them.
   void PrintInOrder()
   {
      for (; printed < done.size() && done[printed]; printed++) {
         if (outs[printed].empty())
            continue;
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

// Moves exactly `size` bytes through `step` (read or write), again after a
// signal; false when the stream ends or fails first.
template <class Byte, class Step>
bool Whole(int fd, Byte *p, size_t size, Step step)
{
   while (size > 0) {
      const ssize_t n = step(fd, p, size);
      if (n < 0 && errno == EINTR)
         continue;
      if (n <= 0)
         return false;
      p += n;
      size -= (size_t)n;
   }
   return true;
}

bool WriteAll(int fd, const void *data, size_t size)
{
   return Whole(fd, static_cast<const char *>(data), size, ::write);
}

// Reads exactly `size` bytes; false at the end of the stream (the writer gone),
// or, on a descriptor that does not wait, when they are not there.
bool ReadAll(int fd, void *data, size_t size)
{
   return Whole(fd, static_cast<char *>(data), size, ::read);
}

// The outcome of one file as its analysis tells it through a pipe: this head
// (the file's index, its exit status, the bytes of the reason) and the reason.
struct OutcomeHead {
   uint64_t file;
   int32_t code;
   uint32_t size;
};
constexpr uint32_t kLongestReason = 4096; // a record fits in a pipe's buffer

bool SendRecord(int fd, uint64_t file, int code, const std::string &reason)
{
   OutcomeHead h{}; // no stray padding bytes through the pipe
   h.file = file;
   h.code = code;
   h.size = (uint32_t)std::min<size_t>(reason.size(), kLongestReason);
   return WriteAll(fd, &h, sizeof h) && WriteAll(fd, reason.data(), h.size);
}

bool ReceiveOutcome(int fd, uint64_t &file, int &code, std::string &reason)
{
   OutcomeHead h{};
   if (!ReadAll(fd, &h, sizeof h) || h.size > kLongestReason)
      return false;
   reason.assign(h.size, '\0');
   if (h.size && !ReadAll(fd, &reason[0], h.size))
      return false;
   file = h.file;
   code = h.code;
   return true;
}

// One forked worker: it takes the index of a file from `tasks`, analyses it with
// its stdout and stderr in the file's logs, sends the outcome on `answers`, and
// so on until `tasks` is closed.
struct Worker {
   pid_t pid = -1;
   int tasks = -1, answers = -1; // this process' ends of the two pipes
   long file = -1;               // the file it is analysing, -1 none
   Clock::time_point since;
};

// A crash in a worker ends it by its signal, as the system's default has it,
// not through ROOT's handler (a stack trace and exit status 139): the runner
// tells the signal.
void DefaultCrashHandlers()
{
   if (!gSystem)
      return;
   for (ESignals sig :
        {kSigBus, kSigSegmentationViolation, kSigIllegalInstruction, kSigFloatingException, kSigAbort, kSigSystem})
      gSystem->ResetSignal(sig, kTRUE);
}

[[noreturn]] void WorkerLoop(int tasks, int answers, const RunOptions &opt, const std::vector<Job> &jobs,
                             const Runs &runs)
{
   DefaultCrashHandlers();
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
      std::string reason;
      const int code = opt.analyse(k, jobs[k].outDir, reason);
      fflush(nullptr);
      if (out >= 0 && out != log)
         close(out);
      if (log >= 0)
         close(log);
      if (!SendRecord(answers, k, code, code == 0 ? std::string() : reason))
         break;
   }
   _exit(0);
}

// The files analysed by at most P workers forked from this process, each
// taking the next file when it is done with one: each worker is forked once and
// inherits what this process has loaded, so a file costs its analysis only.
// A worker that dies (a crash in one file) gives that file its signal or exit
// status, and a new worker goes on with the files left.
class Pool {
public:
   Pool(const RunOptions &opt, std::vector<Job> &jobs, Runs &runs, bool &ok, std::string &reason)
       : opt_(opt), jobs_(jobs), runs_(runs), ok_(ok), reason_(reason), n_(jobs.size())
   {
   }

   void Run()
   {
      // a worker that is gone must not end this process when it is handed a file
      struct sigaction ignore = {};
      ignore.sa_handler = SIG_IGN;
      sigaction(SIGPIPE, &ignore, &oldPipe_);
      StartWorkers();
      if (opt_.meanwhile && !workers_.empty())
         opt_.meanwhile();
      while (!workers_.empty())
         if (!AwaitResults())
            break;
      // the workers whose tasks were closed end by themselves
      sigaction(SIGPIPE, &oldPipe_, nullptr);
   }

private:
   // As many workers as files or P, each with its first file.
   void StartWorkers()
   {
      const size_t P = std::min(n_, (size_t)(opt_.jobs > 0 ? opt_.jobs : DefaultJobs()));
      while (workers_.size() < P) {
         const size_t k = NextFile();
         if (k == n_)
            break;
         if (!Start(k)) {
            ok_ = false;
            runs_.Finish(k, 127, reason_);
            break;
         }
      }
   }

   // The next file whose directory can be made, or n.
   size_t NextFile()
   {
      for (; next_ < n_; next_++) {
         std::string why;
         if (MakeDir(jobs_[next_].outDir, why))
            return next_++;
         runs_.Finish(next_, 3, why);
      }
      return n_;
   }

   void Give(Worker &w, size_t k)
   {
      w.file = (long)k;
      w.since = Clock::now();
      const uint64_t task = k;
      if (!WriteAll(w.tasks, &task, sizeof task)) {
         // the worker is gone: it is waited for below, and the file goes to another one
         w.file = -1;
         next_ = std::min(next_, k);
      }
   }

   // A new worker, forked with file k to begin with.
   bool Start(size_t k)
   {
      int t[2], a[2];
      if (pipe2(t, O_CLOEXEC) != 0 || pipe2(a, O_CLOEXEC) != 0) {
         reason_ = std::string("cannot start the analysis of ") + jobs_[k].input + ": " + strerror(errno);
         return false;
      }
      fflush(nullptr); // nothing buffered twice
      const pid_t pid = fork();
      if (pid == 0) {
         sigaction(SIGPIPE, &oldPipe_, nullptr); // the analysis as in a process of its own
         for (const Worker &o : workers_) {
            close(o.tasks);
            close(o.answers);
         }
         close(t[1]);
         close(a[0]);
         WorkerLoop(t[0], a[1], opt_, jobs_, runs_);
      }
      close(t[0]);
      close(a[1]);
      if (pid < 0) {
         reason_ = std::string("cannot start the analysis of ") + jobs_[k].input + ": " + strerror(errno);
         close(t[1]);
         close(a[0]);
         return false;
      }
      Worker w;
      w.pid = pid;
      w.tasks = t[1];
      w.answers = a[0];
      workers_.push_back(w);
      Give(workers_.back(), k);
      return true;
   }

   // Waits for the workers that have something to say; false when poll fails.
   bool AwaitResults()
   {
      std::vector<pollfd> fds;
      for (const Worker &w : workers_)
         fds.push_back({w.answers, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0)
         return errno == EINTR;
      for (size_t i = fds.size(); i-- > 0;)
         if (fds[i].revents && !Collect(workers_[i]))
            ReplaceDead(i);
      return true;
   }

   // The outcome of worker w's file, and its next file; false when the worker
   // has ended (or ends now, with no file to give it).
   bool Collect(Worker &w)
   {
      uint64_t file = 0;
      int code = 0;
      std::string why;
      if (!ReceiveOutcome(w.answers, file, code, why) || (long)file != w.file)
         return false;
      jobs_[file].seconds = std::chrono::duration<double>(Clock::now() - w.since).count();
      w.file = -1;
      // the worker's next file first, then this one's table and progress line
      const size_t k = NextFile();
      if (k < n_)
         Give(w, k);
      else
         close(w.tasks), w.tasks = -1;
      runs_.Finish(file, code, why, true);
      return w.file >= 0 || w.tasks < 0;
   }

   // Worker i has ended: in the middle of a file, that file ends as the worker
   // did, and a new worker goes on with the files left.
   void ReplaceDead(size_t i)
   {
      Worker &w = workers_[i];
      int status = 0;
      while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (w.file >= 0) {
         std::string why;
         const int code = StatusCode(status, why);
         jobs_[(size_t)w.file].seconds = std::chrono::duration<double>(Clock::now() - w.since).count();
         runs_.Finish((size_t)w.file, code == 0 ? -1 : code,
                      why.empty() && code == 0 ? "lost track of its analysis" : why);
      }
      if (w.tasks >= 0)
         close(w.tasks);
      w.tasks = -1;
      const bool more = next_ < n_;
      Retire(i);
      if (more) {
         const size_t k = NextFile();
         if (k < n_ && !Start(k)) {
            ok_ = false;
            runs_.Finish(k, 127, reason_);
         }
      }
   }

   void Retire(size_t i)
   {
      close(workers_[i].tasks);
      close(workers_[i].answers);
      workers_.erase(workers_.begin() + (long)i);
   }

   const RunOptions &opt_;
   std::vector<Job> &jobs_;
   Runs &runs_;
   bool &ok_;
   std::string &reason_;
   const size_t n_;
   std::vector<Worker> workers_;
   size_t next_ = 0; // the next file to hand out
   struct sigaction oldPipe_ = {};
};

// The files analysed by a new program each, at most P at once. A program
// finds the write end of a pipe as its descriptor 3, named by the variable
// DRIFTKIT_OUTCOME_FD of its environment, where it may send its outcome as a
// worker does (file index 0); without it, its exit status.
class Programs {
public:
   Programs(const RunOptions &opt, std::vector<Job> &jobs, Runs &runs, bool &ok, std::string &reason)
       : opt_(opt), jobs_(jobs), runs_(runs), ok_(ok), reason_(reason)
   {
   }

   void Run()
   {
      const int P = opt_.jobs > 0 ? opt_.jobs : DefaultJobs();
      while (next_ < jobs_.size() || !running_.empty()) {
         while (next_ < jobs_.size() && (int)running_.size() < P)
            Spawn(next_++);
         if (running_.empty())
            break;
         AwaitOne();
      }
   }

private:
   struct Running {
      size_t file;
      int status; // read end of its status pipe
      Clock::time_point since;
   };

   // `program args... -o DIR FILE`
   std::vector<std::string> Arguments(const Job &j) const
   {
      std::vector<std::string> args;
      args.push_back(opt_.program);
      args.insert(args.end(), opt_.args.begin(), opt_.args.end());
      args.insert(args.end(), {"-o", j.outDir, j.input});
      return args;
   }

   // The program on file k, its stdout and stderr in the file's logs.
   void Spawn(size_t k)
   {
      Job &j = jobs_[k];
      std::string why;
      if (!MakeDir(j.outDir, why)) {
         runs_.Finish(k, 3, why);
         return;
      }
      std::vector<std::string> args = Arguments(j);
      std::vector<char *> argv;
      for (std::string &a : args)
         argv.push_back(&a[0]);
      argv.push_back(nullptr);
      // the status pipe: its write end above the standard descriptors, not inherited
      // by the other programs
      int p[2] = {-1, -1}, w = -1;
      if (pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
         w = fcntl(p[1], F_DUPFD_CLOEXEC, 10);
         close(p[1]);
      }
      const std::string &log = runs_.logs[k];
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      if (runs_.outs[k].empty()) {
         posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         posix_spawn_file_actions_adddup2(&fa, 1, 2);
      } else {
         posix_spawn_file_actions_addopen(&fa, 1, runs_.outs[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      }
      posix_spawn_file_actions_addclose(&fa, 0);
      if (w >= 0)
         posix_spawn_file_actions_adddup2(&fa, w, 3);
      // the program is told of its outcome pipe by the environment, and only when it has one
      std::vector<std::string> env;
      for (char **e = environ; e && *e; e++)
         if (strncmp(*e, kOutcomeVariable, strlen(kOutcomeVariable)) != 0 || (*e)[strlen(kOutcomeVariable)] != '=')
            env.push_back(*e);
      if (w >= 0)
         env.push_back(std::string(kOutcomeVariable) + "=3");
      std::vector<char *> envp;
      for (std::string &e : env)
         envp.push_back(&e[0]);
      envp.push_back(nullptr);
      pid_t pid = 0;
      const int err = posix_spawn(&pid, opt_.program.c_str(), &fa, nullptr, argv.data(), envp.data());
      posix_spawn_file_actions_destroy(&fa);
      if (w >= 0)
         close(w);
      if (err != 0) {
         if (p[0] >= 0)
            close(p[0]);
         reason_ = "cannot start " + opt_.program + ": " + strerror(err);
         ok_ = false;
         runs_.Finish(k, 127, reason_);
         return;
      }
      running_[pid] = {k, w >= 0 ? p[0] : -1, Clock::now()};
   }

   // The next program that ends, and the outcome of its file.
   void AwaitOne()
   {
      int status = 0;
      const pid_t pid = waitpid(-1, &status, 0);
      if (pid < 0) {
         if (errno == EINTR)
            return;
         // no child left to wait for: the remaining ones are lost
         for (auto &r : running_) {
            Forget(r.second);
            runs_.Finish(r.second.file, -1, "lost track of its analysis");
         }
         running_.clear();
         return;
      }
      auto it = running_.find(pid);
      if (it == running_.end())
         return; // a child of someone else in this process
      const Running r = it->second;
      running_.erase(it);
      jobs_[r.file].seconds = std::chrono::duration<double>(Clock::now() - r.since).count();
      std::string why, told;
      const int code = StatusCode(status, why);
      uint64_t file = 0;
      int toldCode = 0;
      // what it sent counts when it ended by itself with the status it sent
      const bool sent = r.status >= 0 && ReceiveOutcome(r.status, file, toldCode, told) && file == 0 &&
                        !WIFSIGNALED(status) && toldCode == code;
      Forget(r);
      runs_.Finish(r.file, code, sent ? told : why, sent);
   }

   static void Forget(const Running &r)
   {
      if (r.status >= 0)
         close(r.status);
   }

   const RunOptions &opt_;
   std::vector<Job> &jobs_;
   Runs &runs_;
   bool &ok_;
   std::string &reason_;
   std::map<pid_t, Running> running_;
   size_t next_ = 0;
};

// One directory per file under the campaign's, named after it (-2, -3, ... for
// files of one name), or the campaign's own.
void NameDirectories(const std::vector<std::string> &files, const RunOptions &opt, std::vector<Job> &jobs)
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

} // namespace

std::vector<Job> RunFiles(const std::vector<std::string> &files, const RunOptions &opt, bool &ok, std::string &reason)
{
   ok = true;
   std::vector<Job> jobs(files.size());
   if (!MakeDir(opt.out, reason)) {
      ok = false;
      return jobs;
   }
   NameDirectories(files, opt, jobs);
   Runs runs(files, opt, jobs);
   if (opt.analyse)
      Pool(opt, jobs, runs, ok, reason).Run();
   else
      Programs(opt, jobs, runs, ok, reason).Run();
   return jobs;
}

const char *const kOutcomeVariable = "DRIFTKIT_OUTCOME_FD";

int TakeOutcomeDescriptor()
{
   const char *value = getenv(kOutcomeVariable);
   if (!value)
      return -1;
   char *end = nullptr;
   errno = 0;
   const long fd = strtol(value, &end, 10);
   const bool number = errno == 0 && end != value && *end == '\0' && fd > 2 && fd < 1024;
   unsetenv(kOutcomeVariable); // the programs this one starts are told of their own pipes, or of none
   struct stat st;
   if (!number || fstat((int)fd, &st) != 0 || !S_ISFIFO(st.st_mode))
      return -1;
   // not inherited by what this process starts
   fcntl((int)fd, F_SETFD, fcntl((int)fd, F_GETFD) | FD_CLOEXEC);
   return (int)fd;
}

bool SendOutcome(int fd, uint64_t file, int code, const std::string &reason)
{
   return fd >= 0 && SendRecord(fd, file, code, code == 0 ? std::string() : reason);
}

} // namespace dkcampaign

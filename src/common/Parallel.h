// The library's parallel loops (internal header): ROOT's thread executor
// running f(0) ... f(n-1), the tasks of one loop each on data of its own, and
// the caller going on only once every task has ended.
//
//   ROOT::TThreadExecutor ex;
//   dkpar::Foreach(ex, [&](unsigned q) { ... }, ROOT::TSeqU(n));
//
// Synchronisation. The executor (TBB inside ROOT) hands the tasks out and
// joins them with its own atomic operations: what the caller wrote before the
// loop is seen by every task, and what a task wrote is seen by the caller
// after the loop. This is the only ordering the library's parallel code relies
// on (the parse of a TCT file in pieces and its read-ahead, the fill of the
// waveforms column by column, the features of a tree's entries).
//
// ThreadSanitizer does not see that ordering: ROOT and TBB are not built with
// it, so their atomics are invisible to it, and it reports every access of the
// caller after a loop to data a task wrote (and every task's access to data the
// caller wrote before it) as a race. In a ThreadSanitizer build Foreach
// therefore tells it of the two orderings the executor gives, and only of
// them: the caller releases a fork token before the loop that every task
// acquires when it starts, and every task releases a join token when it ends
// that the caller acquires after the loop. Two tasks of one loop stay
// unordered, so a race between them is still reported. Without
// ThreadSanitizer Foreach is the executor's Foreach.
#ifndef DRIFTKIT_PARALLEL_H
#define DRIFTKIT_PARALLEL_H

#include "ROOT/TSeq.hxx"
#include "ROOT/TThreadExecutor.hxx"

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define DK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DK_THREAD_SANITIZER 1
#endif
#endif

#ifdef DK_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace dkpar {

template <class F, class T>
void Foreach(ROOT::TThreadExecutor &ex, F &&f, ROOT::TSeq<T> seq)
{
#ifdef DK_THREAD_SANITIZER
   char fork = 0, join = 0; // their addresses name the two orderings
   __tsan_release(&fork);
   ex.Foreach(
       [&](T i) {
          __tsan_acquire(&fork);
          f(i);
          __tsan_release(&join);
       },
       seq);
   __tsan_acquire(&join);
#else
   ex.Foreach(std::forward<F>(f), seq);
#endif
}

} // namespace dkpar

#endif

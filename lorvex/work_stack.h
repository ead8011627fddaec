// The stack of every thread that walks item trees.
//
// Item trees as deep as the reader accepts are walked by recursion
// (decoding, comparing, searching, writing, moving, copying and destroying
// items), which at the deepest takes a few megabytes, more than the main
// thread may be given (ulimit -s): the run's work and every thread that
// writes a document's text get a stack of this size. Only the pages in use
// take memory.
#pragma once

#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigset_t

#include <cstddef>

namespace lorvex {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kWorkStackBytes = size_t{1} << 30;  // instrumented frames are far larger
#else
inline constexpr size_t kWorkStackBytes = size_t{64} << 20;
#endif

// Starts `run(arg)` on a thread of its own with a stack of kWorkStackBytes,
// with the calling thread's signal mask; false when no such thread can be
// had.
inline bool StartWorkStackThread(void* (*run)(void*), void* arg, pthread_t* thread) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  const bool started = pthread_attr_setstacksize(&attr, kWorkStackBytes) == 0 &&
                       pthread_create(thread, &attr, run, arg) == 0;
  pthread_attr_destroy(&attr);
  return started;
}

// Starts `run(arg)` as StartWorkStackThread does for a helper of the work
// (writing a text's blocks, comparing lists): every signal is blocked on it
// but those of a crash, which must reach the crash report wherever they
// arise, so that a signal meant for the run never lands on it.
inline bool StartHelperThread(void* (*run)(void*), void* arg, pthread_t* thread) {
  sigset_t all, saved;
  sigfillset(&all);
  for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, crash);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  const bool started = StartWorkStackThread(run, arg, thread);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return started;
}

}  // namespace lorvex

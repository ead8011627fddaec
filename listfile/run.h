// The frame of every program's run: the work on a stack of its own and the
// failure report.
#pragma once

#include <pthread.h>

#include <functional>

#include "lorvex/error.h"

namespace lorvex::listfile {

// Runs `work` on a stack large enough for the deepest item trees the reader
// accepts, and returns when it is done: on the calling (main) thread
// switched to that stack, or on a thread of its own in the address
// sanitizer's build and under the test seam below; on the calling thread's
// own stack when neither can be had. The held signals (signals.h) are
// blocked on the calling thread first and unblocked for the work alone.
void RunOnWorkStack(const std::function<void()>& work);

// Starts `work` on a thread of its own with such a stack, the held signals
// unblocked there (signals.h); false when no such thread can be had.
bool StartWorkThread(const std::function<void()>& work, pthread_t* thread);

// Writes the failure report of `err` and ends the process with status 2, or
// by a held signal that waited for the report (signals.h).
[[noreturn]] void Panic(const Error& err);

// Makes the run use a work thread and the main thread call `hook` right
// after it started it, before it waits for it: a test seam for signals that
// arrive then.
void SetWorkStartedHookForTesting(void (*hook)());

}  // namespace lorvex::listfile

// The entry of the tool: the dispatch of a run's steps and the failure exit.
#pragma once

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "cmd/lorvex-cli/config.h"
#include "lorvex/error.h"

namespace lorvex::cli {

// Builds the configuration and runs its steps (RunSteps).
Error _main(const std::vector<std::string>& args);

// Runs, in order, the merge (when -g names a file), the edit (with -e) and
// the display.
Error RunSteps(const config& c);

// Reads the options, then runs the steps on a thread with a large stack; on
// an error writes the failure report to standard error and
// ends with status 2; else returns 0. The report is "panic: ", the error's
// text and a line feed, then the steps that were in progress when the error
// arose, innermost first, each on a line of its own after four spaces
// ("    reading lists/home.yaml", "    display of lists"). An exception that
// nothing expected is reported the same way with the native frames after the
// steps; so is a crash, which then ends by its signal.
int Main(int argc, char** argv);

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

}  // namespace lorvex::cli

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "cmd/lorvex-merge-driver/merge_driver.h"
#include "listfile/heap_policy.h"
#include "listfile/run.h"
#include "listfile/run_context.h"
#include "listfile/signals.h"
#include "listfile/std_streams.h"

// The work runs on a thread with the tool's large stack, as the tool's
// does, but keeps malloc's many arenas: the driver reads its files on
// several threads at once.
int main(int argc, char** argv) {
  if (!lorvex::listfile::MakeStandardDescriptorsSafe().ok()) return lorvex::cli::kFailed;
  lorvex::listfile::InstallRunSignals();
  lorvex::listfile::InstallHeapPolicy();
  lorvex::listfile::BlockHeldSignals();
  static lorvex::listfile::RunContext run;
  run.AllowLeavingToExit();
  const lorvex::listfile::RunContext::Use this_run(&run);
  const std::vector<std::string> args(argv, argv + argc);
  int status = lorvex::cli::kFailed;
  const std::function<void()> work = [&] { status = lorvex::cli::RunMergeDriver(args); };
  pthread_t thread;
  if (lorvex::listfile::StartWorkThread(work, &thread)) {
    pthread_join(thread, nullptr);
  } else {
    work();
  }
  return status;
}

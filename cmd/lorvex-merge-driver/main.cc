#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "cmd/lorvex-cli/cli.h"
#include "cmd/lorvex-cli/signals.h"
#include "cmd/lorvex-merge-driver/merge_driver.h"

// The work runs on a thread with the tool's large stack, as the tool's
// does, but keeps malloc's many arenas: the driver reads its files on
// several threads at once.
int main(int argc, char** argv) {
  lorvex::cli::InstallRunSignals();
  lorvex::cli::BlockHeldSignals();
  const std::vector<std::string> args(argv, argv + argc);
  int status = lorvex::cli::kFailed;
  const std::function<void()> work = [&] { status = lorvex::cli::RunMergeDriver(args); };
  pthread_t thread;
  if (lorvex::cli::StartWorkThread(work, &thread)) {
    pthread_join(thread, nullptr);
  } else {
    work();
  }
  return status;
}

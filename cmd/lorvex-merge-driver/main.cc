#include <string>
#include <vector>

#include "cmd/lorvex-cli/cli.h"
#include "cmd/lorvex-cli/signals.h"
#include "cmd/lorvex-merge-driver/merge_driver.h"

int main(int argc, char** argv) {
  lorvex::cli::InstallRunSignals();
  const std::vector<std::string> args(argv, argv + argc);
  int status = lorvex::cli::kFailed;
  lorvex::cli::RunOnWorkStack([&] { status = lorvex::cli::RunMergeDriver(args); });
  return status;
}

// The entry of the tool: the dispatch of a run's steps and the failure exit.
#pragma once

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

}  // namespace lorvex::cli

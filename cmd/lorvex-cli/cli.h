// The entry of the tool: the dispatch of a run's steps and the failure exit.
#pragma once

#include <string>
#include <vector>

#include "lorvex/error.h"

namespace lorvex::cli {

// Builds the configuration and runs, in order, the merge (when -g names a
// file), the edit (with -e) and the display.
Error _main(const std::vector<std::string>& args);

// Runs _main; on an error writes "panic: ", the error's text, a line feed
// and a trace of the call stack to standard error and returns 2; else 0.
int Main(int argc, char** argv);

// Writes the failure report for `text` and ends the process with status 2.
[[noreturn]] void Panic(const std::string& text);

}  // namespace lorvex::cli

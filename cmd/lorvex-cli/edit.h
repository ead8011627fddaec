// The edit command (-e): edit the todo lists of all targets in vim.
#pragma once

#include <string>
#include <vector>

#include "lorvex/error.h"

namespace lorvex::cli {

// Copies each target's todo list into a fresh editing directory, runs the
// editor until every copy parses, and writes each target back with its
// edited todo list after AutoMove; with `dry` nothing is written back.
Error edit(bool dry, const std::vector<std::string>& filepaths);

}  // namespace lorvex::cli

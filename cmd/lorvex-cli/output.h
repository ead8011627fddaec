// Where the display writes: standard output, or nowhere (for verification).
#pragma once

#include <string_view>

#include "lorvex/error.h"

namespace lorvex::cli {

class Output {
 public:
  virtual ~Output() = default;
  // Writes all of `data`; an error ends the run.
  virtual Error Write(std::string_view data) = 0;
};

// Writes to standard output and reports write errors. A reader that has gone
// away (a closed pipe) ends the output quietly, as is usual for filters.
class StdoutOutput : public Output {
 public:
  Error Write(std::string_view data) override;
};

class DiscardOutput : public Output {
 public:
  Error Write(std::string_view) override { return Error(); }
};

}  // namespace lorvex::cli

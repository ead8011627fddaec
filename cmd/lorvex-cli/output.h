// Where the display writes: standard output, or nowhere (for verification).
#pragma once

#include <string_view>

#include "lorvex/error.h"
#include "lorvex/yaml_write.h"

namespace lorvex::cli {

class Output {
 public:
  virtual ~Output() = default;
  // Writes all of `data`; an error ends the run.
  virtual Error Write(std::string_view data) = 0;
  // Whether the output takes no more data: the rest may be skipped.
  virtual bool Ended() const { return false; }
  // Whether nothing written is ever shown (a verification's display), so
  // that notes about what is shown are not logged either.
  virtual bool Discards() const { return false; }
};

// Writes to standard output and reports write errors. A reader that has gone
// away (a closed pipe) ends the run by SIGPIPE, as for any filter, once
// every rewrite is done; where SIGPIPE is ignored, the output ends quietly
// and what follows is dropped.
class StdoutOutput : public Output {
 public:
  Error Write(std::string_view data) override;
  bool Ended() const override { return reader_gone_; }

 private:
  bool reader_gone_ = false;
};

class DiscardOutput : public Output {
 public:
  Error Write(std::string_view) override { return Error(); }
  bool Discards() const override { return true; }
};

// Writes a writer's blocks to an output until the first error, which it
// keeps, or until the output has ended.
class OutputSink final : public yaml::Sink {
 public:
  explicit OutputSink(Output& out) : out_(out) {}
  bool Take(std::string_view block) override;
  // The error of the first write that failed.
  const Error& error() const { return error_; }

 private:
  Output& out_;
  Error error_;
};

}  // namespace lorvex::cli

// git, run by lorvex-sync: always with an argument vector, never through a
// shell, so that no file name is ever read as shell syntax; callers put
// paths after "--".
#pragma once

#include <string>
#include <vector>

#include "lorvex/error.h"

namespace lorvex::sync {

// What becomes of git's output.
enum class GitOutput {
  kPassThrough,  // standard output and error are the user's: git speaks for itself
  kCapture,      // standard output is kept; standard error passes through
  kProbe,        // standard output is kept; standard error is dropped (a question
                 // whose "no" git says as an error, such as an unset key)
};

// The end of one run of git.
struct GitResult {
  int status = 0;   // git's exit status; -1 when a signal ended it
  std::string out;  // standard output, when kept
};

// git in one directory of a work tree.
class Git {
 public:
  explicit Git(std::string dir) : dir_(std::move(dir)) {}

  const std::string& dir() const { return dir_; }

  // Runs "git ARGS" in the directory and waits for it. Only a failure to
  // start or wait for git is an error; git's own failure is its status.
  // A signal that ends git is an error too ("git ARGS: signal N").
  Error Run(const std::vector<std::string>& args, GitOutput output, GitResult* result) const;

  // Runs git with standard output kept and returns it, its trailing line
  // feed removed; a non-zero status is the error "git ARGS: exit status N".
  Error Output(const std::vector<std::string>& args, std::string* out) const;

  // Runs git passing its output through; a non-zero status is the error
  // "git ARGS: exit status N".
  Error Call(const std::vector<std::string>& args) const;

 private:
  std::string dir_;
};

// "git ARGS" as a person would type it, for messages.
std::string CommandLine(const std::vector<std::string>& args);

}  // namespace lorvex::sync

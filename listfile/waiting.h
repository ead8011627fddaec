// How every wait of a run goes: for another run's lock, for a lease to be
// broken or let go, for a directory entry under another program's lease to
// open, for another program to close a list.
//
// The wait polls, quickly at first and then every 20 ms. After one second a
// log line says once what is waited for (and which program holds the file,
// where /proc tells); after the bound, 60 seconds, the run gives up with an
// error that says so, having written nothing.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "lorvex/error.h"

namespace lorvex::listfile {

// How long any wait lasts at most.
std::chrono::milliseconds WaitBound();

// Sets the bound for the rest of the process, for tests of what happens
// when it runs out.
void SetWaitBoundForTesting(std::chrono::milliseconds bound);

class Waiting {
 public:
  // A wait for `what` ("another run to finish with t.yaml"): the log line
  // reads "waiting for " and `what`. When `held` is given, the line names
  // the process that has that file open too. The error of a wait that ran
  // out reads "`op` `path`: gave up after N seconds waiting for `what`;
  // nothing was written".
  Waiting(std::string op, std::string path, std::string what, const struct stat* held = nullptr);

  // Called each time the awaited thing is not there yet: says so after one
  // second, sleeps a poll interval, and fails once the bound has passed.
  Error Again();

  // How long the wait has lasted.
  std::chrono::steady_clock::duration waited() const;

 private:
  std::string op_;
  std::string path_;
  std::string what_;
  bool has_held_ = false;
  struct stat held_ {};
  std::chrono::steady_clock::time_point start_;
  bool told_ = false;
};

// "comm, process PID" of a process other than this one that has the file
// `st` open, found in /proc; "" when none is found.
std::string ProcessHolding(const struct stat& st);

// What other processes have the file `st` open for, as /proc tells.
enum class OtherOpens {
  kNone,
  kReadingOnly,  // open, each descriptor for reading only
  kWriting,      // one has it open for writing, or /proc cannot tell
};
OtherOpens OthersHolding(const struct stat& st);

}  // namespace lorvex::listfile

// lorvex-sync: one command that brings the lists of a git work tree up to
// date with its remote.
//
// In the work tree that holds the target (a list file, or a directory of
// lists), it
//   1. checks that lorvex-merge-driver is registered for every list (the
//      merge attribute and the driver's configuration), else stops;
//   2. refuses lists that hold git's conflict markers, and finishes a merge
//      or rebase that stopped at a conflict once its lists are resolved;
//   3. refreshes the lists, as a display does, so that items that came due
//      are committed where they moved;
//   4. commits the changed lists alone, "lists synced from HOST";
//   5. fetches, and merges the upstream branch (rebases onto it where the
//      user's git configuration asks for that, branch.NAME.rebase or
//      pull.rebase); the driver merges the lists and names its conflicts;
//   6. pushes; and ends with one summary line on standard output.
// git's own messages pass through. With -dry it says what it would do and
// changes nothing; -setup registers the driver instead of syncing.
#pragma once

#include <string>
#include <vector>

#include "lorvex/error.h"

namespace lorvex::sync {

// What the exit status tells.
enum SyncStatus {
  kSynced = 0,     // synced, or committed locally where no remote could be had
  kConflicts = 1,  // the lists need a person: a conflict kept, or conflict markers
  kStopped = 2,    // not set up, not a work tree, or a failure
};

struct SyncOptions {
  std::string file;  // -f: a list file or a directory of lists
  bool dry = false;
  bool setup = false;
};

// Syncs, or sets up with options.setup. The stops that the user mends
// (conflicts, markers, a missing driver) are logged and told by *status;
// an error is a failure to run git or to refresh a list.
Error Sync(const SyncOptions& options, SyncStatus* status);

// The program: options, the run's frame and its failure report.
int Main(int argc, char** argv);

}  // namespace lorvex::sync

// The git merge driver: merges two versions of a list file that grew from a
// common base, for `git merge`, `git rebase`, `git cherry-pick` and the
// like, registered as
//   git config merge.lorvex.driver "lorvex-merge-driver %O %A %B %P"
// with "*.yaml merge=lorvex" in .gitattributes.
//
// The three files are read as the tool reads a list file; an empty or
// missing base is the empty document, as git gives it for a file added on
// both sides. The merged document (lorvex/merge3.h) replaces OURS, written
// in the tool's layout through the list file's safe rewrite, under its
// lock. Its scheduled items are not moved: the next run of the tool does
// that, as for any list.
//
// "Our side" is this machine's: during a rebase (the git directory holds
// rebase-merge or rebase-apply) git gives the commit being replayed as
// THEIRS, so the two are swapped for the merge and its messages, and the
// replayed commit's versions come first in a conflict. Renames in letter
// case or spacing and ts zones read as UTC are logged too.
#pragma once

#include <string>
#include <vector>

namespace lorvex::cli {

// What the driver's exit status tells git.
enum DriverStatus {
  kMerged = 0,     // merged, OURS holds the result
  kConflicts = 1,  // OURS holds the result with both versions of each
                   // conflicting item, each conflict logged on standard error
  kFailed = 2,     // a file does not read or OURS could not be written; the
                   // message names the side and PATH, OURS is left as it was
};

// Runs the driver with `args`: the program name, then BASE OURS THEIRS and
// optionally PATH, the name of the file in the work tree, used in messages
// (OURS when not given). A wrong number of arguments logs the usage and
// fails.
DriverStatus RunMergeDriver(const std::vector<std::string>& args);

}  // namespace lorvex::cli

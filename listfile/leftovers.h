// What an interrupted run of lorvex can leave beside a list, where a git
// work tree would pick it up, and how the next rewrite in that directory
// removes it. Only lorvex's own names, and only what is provably stale:
//   - a new file of a rewrite or the merge driver (".lorvex-<hex>.tmp")
//     that no process has open and that is older than twice the waiting
//     bound, past which no live rewrite still means to install it;
//   - a copy of a former content (".lorvex-backup-<hex>.yaml") that holds
//     exactly what the list holds (its rewrite was cut short before the
//     list changed), that no list's marker names, and that is as old.
// A copy that a message named (unknown keys dropped, a rewrite held up) holds
// content the list no longer has, and stays.
#pragma once

#include <string>

namespace lorvex::listfile {

// Removes the leftovers in the directory open as `dirfd` (named `dir`)
// beside the list open as `list_fd`, once per directory and run.
void RemoveLeftovers(int dirfd, const std::string& dir, int list_fd);

}  // namespace lorvex::listfile

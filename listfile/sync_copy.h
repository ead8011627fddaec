// The conflict copies that file syncers leave beside a list when two
// machines changed it at once: still lists, read like any other entry of a
// directory target, but worth folding back into the list they copy.
//
// The name forms:
//   Syncthing  NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.EXT
//   Dropbox    NAME (MACHINE's conflicted copy YYYY-MM-DD).EXT
//   Nextcloud  NAME (conflicted copy YYYY-MM-DD HHMMSS).EXT
// where ".EXT" may be missing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lorvex::listfile {

struct ConflictCopy {
  std::string original;  // the name of the file it copies: NAME.EXT
  const char* syncer;    // "Syncthing", "Dropbox" or "Nextcloud"
};

// Whether the file name `name` (no directory) has the form of a syncer's
// conflict copy; if so, *copy tells of which file and by which syncer.
bool ParseConflictCopyName(std::string_view name, ConflictCopy* copy);

// Logs one line for each of `paths` (directory entries, "dir/name") that is
// a conflict copy: the list it copies and how to fold it in. The file
// `folding`, which this run folds in, is not named.
void LogConflictCopies(const std::vector<std::string>& paths, const std::string& folding = "");

// Logs the same line for each conflict copy of the list file `path` that
// stands beside it, as a single-file target (~/todo.yaml) has them.
void LogConflictCopiesBeside(const std::string& path, const std::string& folding = "");

// Whether `copy` is a syncer's conflict copy of the list `list`: its name
// has a copy's form, it names the same file, and it stands in the same
// directory.
bool IsConflictCopyOf(const std::string& copy, const std::string& list);

}  // namespace lorvex::listfile

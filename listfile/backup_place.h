// Where a copy of a list's former content is kept, so that it outlives a
// power cut and a reboot.
//
// The copy lives beside the list when this process may make files in the
// list's directory: the same file system, which lasts as long as the list
// does. Otherwise it goes to the user's state directory,
// $XDG_STATE_HOME/lorvex (when that is an absolute path) or
// ~/.local/state/lorvex, made 0700 when missing. A copy is named
// ".lorvex-backup-<16 hex digits>.yaml", a name the listing of a directory
// target leaves out, and is always given by its absolute path.
#pragma once

#include <string>
#include <string_view>

#include "lorvex/error.h"

namespace lorvex::listfile {

// The directory for copies of the former content of the list at
// `list_path`, as an absolute path: the list's directory when it is
// writable, else the state directory (created when missing).
Error BackupDir(const std::string& list_path, std::string* dir);

// Keeps a whole copy of `content` for the list at `list_path` in a new file
// (0600) of BackupDir, its content and its name flushed to the disk before
// this returns; *path is the copy's absolute path. When the list's
// directory refuses the file, the state directory takes it. Nothing is left
// behind on failure.
Error KeepCopy(const std::string& list_path, std::string_view content, std::string* path);

// The user's state directory for lorvex, absolute, without creating it;
// empty when neither XDG_STATE_HOME nor HOME is an absolute path.
std::string StateDir();

}  // namespace lorvex::listfile

/*
 * Keeps a copy of a list's content in a new file, beside the list where possible, else under the
 * user's state directory. KeepCopy clears the output path and wraps errors; KeepCopyOf picks the
 * directory and tries at most twice. BackupDir probes access first, and KeepIn reports whether
 * creation was refused, which alone leads to the second attempt.
 */
#include "listfile/backup_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "listfile/files.h"
#include "listfile/fs.h"
#include "listfile/new_file.h"

namespace lorvex::listfile {
namespace {

// A relative value counts as unset, so the result never depends on the working directory.
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return "";
  return value;
}

// Makes `dir` and its missing parents, each 0700.
Error MakeDirs(const std::string& dir) {
  struct stat st;
  if (Fs().Stat(dir, &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return Error::FromErrno("mkdir", dir, ENOTDIR);
    return Error();
  }
  if (dir != "/" && dir != ".") {
    if (Error e = MakeDirs(DirName(dir)); !e.ok()) return e;
  }
  // EEXIST passes because another process may make the directory after the Stat above.
  if (Fs().Mkdir(dir, 0700) != 0 && errno != EEXIST) return Error::FromErrno("mkdir", dir, errno);
  return Error();
}

Error StateDirMade(std::string* dir) {
  *dir = StateDir();
  if (dir->empty()) {
    return Error::New(
        "neither the list's directory nor a state directory can take it "
        "(HOME is not set)");
  }
  return MakeDirs(*dir);
}

bool RefusedByDirectory(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// Writes the copy into `dir`; *refused tells a directory that does not let
// this process make files in it.
Error KeepIn(const std::string& dir, std::string_view content, std::string* path, bool* refused) {
  *refused = false;
  int dirfd = Fs().Open(dir, O_RDONLY | O_DIRECTORY, 0);
  if (dirfd < 0) {
    *refused = RefusedByDirectory(errno);
    return Error::FromErrno("open", dir, errno);
  }
  Error err;
  {
    NewFile copy;
    err = copy.Make(dirfd, dir, 0600, FreshBackupName, JoinTemp(dir, BackupNamePattern()));
    // Only a refusal to open the directory or create the file sets this; a failed write, such as
    // on a full disk, does not move the copy elsewhere.
    if (!err.ok()) *refused = err.Is(EACCES) || err.Is(EPERM) || err.Is(EROFS);
    if (err.ok()) err = copy.WriteWholeAndKeep(content, true);
    if (err.ok()) *path = JoinTemp(dir, copy.name());
  }
  (void)Fs().Close(dirfd);
  return err;
}

}  // namespace

// With XDG_STATE_HOME=state and HOME=/home/u, the relative value is skipped and the result is
// /home/u/.local/state/lorvex.
std::string StateDir() {
  if (std::string xdg = AbsoluteEnv("XDG_STATE_HOME"); !xdg.empty()) {
    return CleanPath(xdg + "/lorvex");
  }
  if (std::string home = AbsoluteEnv("HOME"); !home.empty()) {
    return CleanPath(home + "/.local/state/lorvex");
  }
  return "";
}

Error BackupDir(const std::string& list_path, std::string* dir) {
  *dir = AbsoluteDirOf(list_path);
  // AT_EACCESS tests the effective ids, which file creation uses too. Any failure here, not just a
  // refusal, selects the state directory.
  if (Fs().Faccessat(AT_FDCWD, *dir, W_OK | X_OK, AT_EACCESS) == 0) return Error();
  return StateDirMade(dir);
}

namespace {

Error KeepCopyOf(const std::string& list_path, std::string_view content, std::string* path) {
  std::string dir;
  if (Error e = BackupDir(list_path, &dir); !e.ok()) return e;
  bool refused = false;
  Error err = KeepIn(dir, content, path, &refused);
  // The probe can pass and creation still be refused. If the state directory itself refused, a
  // retry would be pointless.
  if (err.ok() || !refused || dir == StateDir()) return err;
  if (Error e = StateDirMade(&dir); !e.ok()) return e;
  return KeepIn(dir, content, path, &refused);
}

}  // namespace

Error KeepCopy(const std::string& list_path, std::string_view content, std::string* path) {
  path->clear();
  Error e = KeepCopyOf(list_path, content, path);
  if (e.ok()) return e;
  // The error names the copy; this says whose copy it was.
  return Error::Wrap("keep a copy of " + EscapeControls(list_path) + ": " + e.text(), e);
}

}  // namespace lorvex::listfile

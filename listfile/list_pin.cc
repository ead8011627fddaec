/*
 * Ties an open list file to the directory entry that leads to it, so that a rewrite can tell when
 * the name has come to mean another file. PinOpened needs `path` and `st` of the open file to be
 * set; it resolves the links, opens the directory and compares inodes. CheckStillNamed repeats the
 * comparison later, and Close gives back both descriptors.
 */
#include "listfile/list_pin.h"

#include <fcntl.h>
#include <limits.h>  // NOLINT(modernize-deprecated-headers): PATH_MAX
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "listfile/files.h"
#include "listfile/fs.h"

namespace lorvex::listfile {
namespace {

// ResolveLinks looks at 41 names at most, so a chain of 40 links resolves and one of 41 ends in
// ELOOP.
constexpr int kMaxSymlinkHops = 40;

// The directory's absolute path with every link resolved.
Error RealDir(const std::string& dir, std::string* real) {
  char buf[PATH_MAX];
  if (::realpath(dir.c_str(), buf) == nullptr) return Error::FromErrno("open", dir, errno);
  *real = buf;
  return Error();
}

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameState(const struct stat& a, const struct stat& b) {
  return SameFile(a, b) && a.st_size == b.st_size && SameTime(a.st_mtim, b.st_mtim) &&
         SameTime(a.st_ctim, b.st_ctim);
}

Error ResolveLinks(const std::string& path, std::string* resolved) {
  std::string current = path;
  for (int hop = 0; hop <= kMaxSymlinkHops; ++hop) {
    struct stat st;
    // A name that does not exist ends the walk as well, so a dangling link resolves to the file it
    // points at.
    if (Fs().Lstat(current, &st) != 0 || !S_ISLNK(st.st_mode)) {
      *resolved = current;
      return Error();
    }
    std::string target;
    if (Fs().Readlink(current, &target) < 0) return Error::FromErrno("readlink", current, errno);
    current = (!target.empty() && target[0] == '/') ? target : DirName(current) + "/" + target;
  }
  return Error::FromErrno("open", path, ELOOP);
}

Error PinOpened(PinnedList* pin, bool* moved) {
  *moved = false;
  std::string resolved;
  if (Error e = ResolveLinks(pin->path, &resolved); !e.ok()) return e;
  if (Error e = RealDir(DirName(resolved), &pin->dir); !e.ok()) return e;
  pin->name = BaseName(resolved);
  pin->dirfd = Fs().Open(pin->dir, O_RDONLY | O_DIRECTORY, 0);
  // O_PATH needs no read permission on the directory and still serves Fstatat.
  if (pin->dirfd < 0) pin->dirfd = Fs().Open(pin->dir, O_PATH | O_DIRECTORY, 0);
  if (pin->dirfd < 0) return Error::FromErrno("open", pin->dir, errno);
  struct stat in_dir;
  *moved = Fs().Fstatat(pin->dirfd, pin->name, &in_dir, AT_SYMLINK_NOFOLLOW) != 0 ||
           !SameFile(in_dir, pin->st);
  return Error();
}

// The name in the pinned directory may still be right while a link in `path` has been turned
// elsewhere, so both ways must lead to the pinned inode. A stat that fails counts as replaced.
Error PinnedList::CheckStillNamed() const {
  struct stat in_dir, by_path;
  if (dirfd >= 0 && Fs().Fstatat(dirfd, name, &in_dir, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(in_dir, st) && Fs().Stat(path, &by_path) == 0 && SameFile(by_path, st)) {
    return Error();
  }
  return Replaced();
}

std::string PinnedList::RealPath() const { return JoinTemp(dir, name); }

Error PinnedList::Replaced() const {
  return Error::New(
      "rewrite " + path + ": the list was replaced meanwhile by another file; nothing was written",
      Condition::kReplacedMeanwhile);
}

void PinnedList::Close() {
  if (fd >= 0) (void)Fs().Close(fd);
  if (dirfd >= 0) (void)Fs().Close(dirfd);
  // With both at -1, a second Close does nothing.
  fd = dirfd = -1;
  writable = false;
}

std::string RealPathOf(const std::string& path) {
  std::string resolved, dir;
  struct stat st;
  if (!ResolveLinks(path, &resolved).ok() || Fs().Lstat(resolved, &st) != 0 ||
      !RealDir(DirName(resolved), &dir).ok()) {
    return "";
  }
  return JoinTemp(dir, BaseName(resolved));
}

}  // namespace lorvex::listfile

#include "cmd/lorvex-cli/list_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <set>
#include <thread>

#include "cmd/lorvex-cli/files.h"
#include "cmd/lorvex-cli/fs.h"
#include "cmd/lorvex-cli/log.h"
#include "cmd/lorvex-cli/signals.h"
#include "lorvex/huge_pages.h"

namespace lorvex::cli {
namespace {

constexpr int kMaxSymlinkHops = 40;
constexpr int kMaxNameAttempts = 100;
constexpr auto kQuietWait = std::chrono::seconds(1);
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// The first bytes of a list while it is rewritten in place; the path of the
// copy of the former content follows, then a line feed. The NUL makes sure
// that no YAML reader takes the file for a list meanwhile.
constexpr std::string_view kIncompleteMarker("\0lorvex: incomplete rewrite; former content in ",
                                             47);

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Follows symbolic links from `path` the way the kernel does, for systems
// where the opened file's own name cannot be asked for.
Error ResolveLinks(const std::string& path, std::string* resolved) {
  std::string current = path;
  for (int hop = 0; hop <= kMaxSymlinkHops; ++hop) {
    struct stat st;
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

Error ReadAt(int fd, const std::string& path, std::string* content) {
  content->clear();
  struct stat st;
  if (Fs().Fstat(fd, &st) == 0 && st.st_size > 0) {
    content->reserve(static_cast<size_t>(st.st_size) + 1);
    AdviseHugePages(content->data(), content->capacity());
  }
  char buf[1 << 16];
  for (off_t offset = 0;;) {
    ssize_t n = Fs().Pread(fd, buf, sizeof buf, offset);
    if (n < 0) return Error::FromErrno("read", path, errno);
    if (n == 0) return Error();
    content->append(buf, static_cast<size_t>(n));
    offset += n;
  }
}

Error PwriteAll(int fd, std::string_view data, off_t offset, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = Fs().Pwrite(fd, data.data(), data.size(), offset);
    if (n < 0) return Error::FromErrno("write", path, errno);
    if (n == 0) return Error::FromErrno("write", path, EIO);
    data.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return Error();
}

bool LockUnsupported(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP || err == EINVAL;
}

// How many list locks the run holds. A run never blocks on a second lock
// (only the merge can want one: for its merge file, when that is being
// rewritten in place): it polls for a while and then gives up with an error,
// so that two runs can never wait for each other.
thread_local int locks_held = 0;
constexpr auto kSecondLockPatience = std::chrono::seconds(30);

// Takes the lock on `fd`, waiting for it; *unsupported tells a file system
// that has no locks.
Error TakeLock(int fd, const std::string& path, bool* told_waiting, bool* unsupported) {
  *unsupported = false;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (Fs().Flock(fd, LOCK_EX | LOCK_NB) == 0) return Error();
    if (LockUnsupported(errno)) {
      *unsupported = true;
      return Error();
    }
    if (errno != EWOULDBLOCK) return Error::FromErrno("lock", path, errno);
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= kQuietWait && !*told_waiting) {
      Log("waiting for another run to finish with " + path);
      *told_waiting = true;
    }
    if (waited >= kQuietWait && locks_held == 0) break;
    if (waited >= kSecondLockPatience) {
      return Error::New("lock " + path +
                        ": another run is still rewriting it, and this run holds the lock of "
                        "another list meanwhile; nothing was written");
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  if (Fs().Flock(fd, LOCK_EX) == 0) return Error();
  if (LockUnsupported(errno)) {
    *unsupported = true;
    return Error();
  }
  return Error::FromErrno("lock", path, errno);
}

void TellUnlocked(const std::string& path) {
  static std::set<std::string> told;
  if (!told.insert(path).second) return;
  Log("the file system of " + path + " cannot lock files: going on without a lock");
}

// Opens the list for reading without blocking on a FIFO. With `create`, a
// missing file (or the missing end of a link) is created.
int OpenList(const std::string& path, bool create, bool* created) {
  *created = false;
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
  int fd = Fs().Open(path, kFlags, 0);
  if (fd >= 0 || errno != ENOENT || !create) return fd;
  fd = Fs().Open(path, kFlags | O_CREAT | O_EXCL, 0777);
  if (fd >= 0) {
    *created = true;
    return fd;
  }
  if (errno != EEXIST) return -1;
  // Either another run created it meanwhile, or the path is a link to a
  // file that does not exist yet: creating follows the link.
  fd = Fs().Open(path, kFlags, 0);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = Fs().Open(path, kFlags | O_CREAT, 0777);
  *created = fd >= 0;
  return fd;
}

}  // namespace

Error CheckComplete(const std::string& path, std::string_view content) {
  // The marker may have been cut short by the rewrite's last steps; its
  // first bytes alone tell it from anything else (no list begins with NUL).
  constexpr size_t kTellingBytes = 7;  // "\0lorvex"
  const size_t compared = std::min({content.size(), kIncompleteMarker.size(), kTellingBytes});
  if (compared == 0 || content.substr(0, compared) != kIncompleteMarker.substr(0, compared)) {
    return Error();
  }
  std::string where = "a lorvex-backup file in the temporary directory";
  if (content.substr(0, kIncompleteMarker.size()) == kIncompleteMarker) {
    std::string_view rest = content.substr(kIncompleteMarker.size());
    size_t end = rest.find('\n');
    if (end != std::string_view::npos) where = std::string(rest.substr(0, end));
  }
  return Error::New("read " + path +
                    ": the list is incomplete, its rewrite was interrupted; its former content "
                    "is kept in " +
                    where);
}

namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the file changed between the two states: a rewrite in place was
// under way while it was read.
bool ChangedMeanwhile(const struct stat& before, const struct stat& after) {
  return !SameFile(before, after) || before.st_size != after.st_size ||
         !SameTime(before.st_mtim, after.st_mtim) || !SameTime(before.st_ctim, after.st_ctim);
}

// Reads the list at `path`; *unsettled tells a regular file that changed
// while it was read or that a rewrite in place has marked.
Error ReadByPath(const std::string& path, ReadAs as, std::string* content, bool* gone,
                 bool* unsettled) {
  // A directory entry may be a FIFO, which must not hang the run.
  const int flags = O_RDONLY | (as == ReadAs::kEntry ? O_NONBLOCK | O_NOCTTY : 0);
  int fd = Fs().Open(path, flags, 0);
  if (fd < 0) {
    const int open_errno = errno;
    // Gone since the listing, unlike a link to nothing, which is still there.
    struct stat link;
    if (open_errno == ENOENT && as == ReadAs::kEntry && gone != nullptr &&
        Fs().Lstat(path, &link) != 0) {
      *gone = true;
      return Error();
    }
    return Error::FromErrno("open", path, open_errno);
  }
  struct stat before, after;
  Error err;
  if (Fs().Fstat(fd, &before) != 0) {
    err = Error::FromErrno("stat", path, errno);
  } else if (as == ReadAs::kEntry && S_ISDIR(before.st_mode)) {
    err = Error::FromErrno("read", path, EISDIR);
  } else if (as == ReadAs::kEntry && !S_ISREG(before.st_mode)) {
    err = Error::New("read " + path + ": not a regular file, so no list");
  } else {
    err = ReadAll(fd, path, content);
  }
  if (err.ok() && S_ISREG(before.st_mode)) {
    *unsettled = (!content->empty() && (*content)[0] == '\0') || Fs().Fstat(fd, &after) != 0 ||
                 ChangedMeanwhile(before, after);
  }
  (void)Fs().Close(fd);
  return err;
}

}  // namespace

Error ReadList(const std::string& path, ReadAs as, std::string* content, bool* gone) {
  if (gone != nullptr) *gone = false;
  if (path == "-" && as == ReadAs::kTarget) {
    if (Error e = filePathReader(path, content); !e.ok()) return e;
    return CheckComplete(path, *content);
  }
  bool unsettled = false;
  if (Error e = ReadByPath(path, as, content, gone, &unsettled); !e.ok() || !unsettled) {
    return e;
  }
  // A rewrite in place may be under way: it holds the lock until it is done.
  ListFile file;
  if (Error e = ListFile::Lock(path, false, &file); !e.ok()) return e;
  return file.Read(content);
}

ListFile::~ListFile() { Release(); }

void ListFile::Release() {
  if (created_ && !written_ && dirfd_ >= 0) {
    struct stat now;
    if (Fs().Fstatat(dirfd_, name_, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, st_) &&
        now.st_size == 0) {
      (void)Fs().Unlinkat(dirfd_, name_, 0);
    }
  }
  if (fd_ >= 0) (void)Fs().Close(fd_);
  if (dirfd_ >= 0) (void)Fs().Close(dirfd_);
  if (locked_) --locks_held;
  fd_ = dirfd_ = -1;
  created_ = written_ = locked_ = false;
}

Error ListFile::Lock(const std::string& path, bool create, ListFile* file) {
  file->Release();
  bool told_waiting = false;
  for (;;) {
    bool created = false;
    int fd = OpenList(path, create, &created);
    if (fd < 0) return Error::FromErrno("open", path, errno);
    file->fd_ = fd;
    file->created_ = created;
    file->path_ = path;
    if (Fs().Fstat(fd, &file->st_) != 0 || S_ISDIR(file->st_.st_mode)) {
      Error e = Error::FromErrno(S_ISDIR(file->st_.st_mode) ? "open" : "stat", path,
                                 S_ISDIR(file->st_.st_mode) ? EISDIR : errno);
      file->Release();
      return e;
    }
    // A pipe or a device cannot be replaced by a list file, nor read again.
    if (!S_ISREG(file->st_.st_mode)) {
      file->Release();
      return Error::New("rewrite " + path + ": not a regular file");
    }
    bool unsupported = false;
    if (Error e = TakeLock(fd, path, &told_waiting, &unsupported); !e.ok()) {
      file->Release();
      return e;
    }
    if (unsupported) {
      TellUnlocked(path);
    } else {
      file->locked_ = true;
      ++locks_held;
    }
    // The file may have been replaced while this run waited.
    if (Fs().Fstat(fd, &file->st_) != 0) {
      Error e = Error::FromErrno("stat", path, errno);
      file->Release();
      return e;
    }
    if (Error e = file->Pin(path); !e.ok()) {
      file->Release();
      return e;
    }
    if (file->CheckStillNamed().ok()) return Error();
    // Another run replaced the file while this one waited: lock the new one.
    file->created_ = false;
    file->Release();
  }
}

// Finds the directory the opened file lives in and its name there.
Error ListFile::Pin(const std::string& path) {
  std::string real;
  if (Fs().Readlink(FdPath(fd_), &real) < 0 || real.empty() || real[0] != '/') {
    if (Error e = ResolveLinks(path, &real); !e.ok()) return e;
  }
  dir_ = DirName(real);
  name_ = BaseName(real);
  dirfd_ = Fs().Open(dir_, O_RDONLY | O_DIRECTORY, 0);
  if (dirfd_ < 0) dirfd_ = Fs().Open(dir_, O_PATH | O_DIRECTORY, 0);
  if (dirfd_ < 0) return Error::FromErrno("open", dir_, errno);
  return Error();
}

Error ListFile::CheckStillNamed() const {
  struct stat in_dir, by_path;
  if (dirfd_ >= 0 && Fs().Fstatat(dirfd_, name_, &in_dir, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(in_dir, st_) && Fs().Stat(path_, &by_path) == 0 && SameFile(by_path, st_)) {
    return Error();
  }
  return Replaced();
}

Error ListFile::Replaced() const {
  return Error::New("rewrite " + path_ +
                    ": the list was replaced meanwhile by another file; nothing was written");
}

std::string RealPathOf(const std::string& path) {
  int fd = Fs().Open(path, O_PATH, 0);
  if (fd < 0) return "";
  std::string real;
  if (Fs().Readlink(FdPath(fd), &real) < 0 || real.empty() || real[0] != '/') {
    if (!ResolveLinks(path, &real).ok()) real.clear();
  }
  (void)Fs().Close(fd);
  return real;
}

Error ListFile::Read(std::string* content) {
  if (Error e = ReadAt(fd_, path_, content); !e.ok()) return e;
  return CheckComplete(path_, *content);
}

Error ListFile::Rewrite(std::string_view data) {
  SignalHold hold;
  // Refuse what an in-place write would refuse (a read-only file), before a
  // rename could slip past the file's permissions.
  int wfd = Fs().Openat(dirfd_, name_, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
  if (wfd < 0) {
    Error replaced = CheckStillNamed();
    return replaced.ok() ? Error::FromErrno("open", path_, errno) : replaced;
  }
  struct stat wst;
  Error err = CheckStillNamed();
  if (err.ok() && (Fs().Fstat(wfd, &wst) != 0 || !SameFile(wst, st_))) {
    err = Error::FromErrno("open", path_, ESTALE);
  }
  bool in_place = st_.st_nlink != 1;
  if (err.ok() && !in_place) err = ReplaceByRename(data, &in_place);
  if (err.ok() && in_place) err = WriteInPlace(wfd, data);
  (void)Fs().Close(wfd);
  if (err.ok()) written_ = true;
  return err;
}

namespace {

// Copies every extended attribute of `from` to `to`; false when one cannot
// be copied (then the new file could not take the old one's place).
bool CopyAttributes(int from, int to) {
  std::string names;
  if (Fs().Flistxattr(from, &names) < 0) return errno == ENOTSUP || errno == EOPNOTSUPP;
  for (size_t start = 0; start < names.size();) {
    size_t end = names.find('\0', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    std::string value;
    if (Fs().Fgetxattr(from, name, &value) < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return false;
    }
    if (Fs().Fsetxattr(to, name, value) != 0) return false;
  }
  return true;
}

// Gives the new file the old one's owner, group, permission bits and
// attributes; false when any of them cannot be had.
bool TakeIdentity(int tfd, int old_fd, const struct stat& old) {
  if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
      Fs().Fchown(tfd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  // After the owner: a change of owner clears the set-id bits.
  if (Fs().Fchmod(tfd, old.st_mode & 07777) != 0) return false;
  if (!CopyAttributes(old_fd, tfd)) return false;
  struct stat now;
  return Fs().Fstat(tfd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
         (now.st_mode & 07777) == (old.st_mode & 07777);
}

bool RefusedByDirectory(int err) { return err == EACCES || err == EPERM; }

}  // namespace

// Writes `data` to a new file in the list's directory and renames it onto
// the list; sets *in_place, having changed nothing, when the new file could
// not take the list's place.
Error ListFile::ReplaceByRename(std::string_view data, bool* in_place) {
  const std::string dir_label = dir_ + "/";
  std::string tmpname;
  int tfd = Fs().Openat(dirfd_, ".", O_TMPFILE | O_WRONLY, 0600);
  if (tfd < 0 && NoUnnamedFiles(errno)) {
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
      tmpname = FreshRewriteTempName();
      tfd = Fs().Openat(dirfd_, tmpname, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
      if (tfd >= 0 || errno != EEXIST) break;
    }
  }
  if (tfd < 0) {
    if (RefusedByDirectory(errno)) {
      *in_place = true;
      return Error();
    }
    // A full disk or no inode left would cut an in-place write short too.
    return Error::FromErrno("open", tmpname.empty() ? dir_label : dir_label + tmpname, errno);
  }
  auto discard = [&] {
    (void)Fs().Close(tfd);
    if (!tmpname.empty()) (void)Fs().Unlinkat(dirfd_, tmpname, 0);
  };
  const std::string tmp_label = tmpname.empty() ? path_ : dir_label + tmpname;
  if (Error e = WriteAll(tfd, data, tmp_label); !e.ok()) {
    discard();
    return e;
  }
  if (!TakeIdentity(tfd, fd_, st_)) {
    discard();
    *in_place = true;
    return Error();
  }
  if (Fs().Fsync(tfd) != 0) {
    Error e = Error::FromErrno("sync", tmp_label, errno);
    discard();
    return e;
  }
  if (tmpname.empty()) {
    // Named only now, right before the rename.
    const std::string self = FdPath(tfd);
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
      tmpname = FreshRewriteTempName();
      if (Fs().Linkat(AT_FDCWD, self, dirfd_, tmpname, AT_SYMLINK_FOLLOW) == 0) break;
      const int link_errno = errno;
      tmpname.clear();
      if (link_errno == EEXIST) continue;
      (void)Fs().Close(tfd);
      if (RefusedByDirectory(link_errno) || link_errno == ENOENT) {
        *in_place = true;
        return Error();
      }
      return Error::FromErrno("link", dir_label, link_errno);
    }
    if (tmpname.empty()) {
      (void)Fs().Close(tfd);
      return Error::FromErrno("link", dir_label, EEXIST);
    }
  }
  const std::string tmp_path = dir_label + tmpname;
  if (Fs().Close(tfd) != 0) {
    Error e = Error::FromErrno("close", tmp_path, errno);
    (void)Fs().Unlinkat(dirfd_, tmpname, 0);
    return e;
  }
  if (Error e = CheckStillNamed(); !e.ok()) {
    (void)Fs().Unlinkat(dirfd_, tmpname, 0);
    return e;
  }
  if (Fs().Renameat(dirfd_, tmpname, dirfd_, name_) != 0) {
    const int rename_errno = errno;
    (void)Fs().Unlinkat(dirfd_, tmpname, 0);
    if (RefusedByDirectory(rename_errno)) {
      *in_place = true;
      return Error();
    }
    return Error::FromErrno2("rename", tmp_path, dir_label + name_, rename_errno);
  }
  // Some file systems cannot flush a directory; the rename stands anyway.
  (void)Fs().Fsync(dirfd_);
  return Error();
}

// Writes `data` over the file's content: first `marker`, which keeps the
// file unreadable as a list, then everything behind it, then the new
// length, then the first bytes, the very first one last: a single byte,
// which no write can cut short. Whatever step fails, the file still begins
// with a NUL, which no reader takes for a list.
Error ListFile::WriteBehindMarker(int wfd, std::string_view marker, std::string_view data) {
  const size_t head = std::min(marker.size(), data.size());
  Error err = PwriteAll(wfd, marker, 0, path_);
  if (err.ok() && data.size() > head) {
    err = PwriteAll(wfd, data.substr(head), static_cast<off_t>(head), path_);
  }
  if (err.ok() && Fs().Fsync(wfd) != 0) err = Error::FromErrno("sync", path_, errno);
  if (err.ok() && Fs().Ftruncate(wfd, static_cast<off_t>(data.size())) != 0) {
    err = Error::FromErrno("truncate", path_, errno);
  }
  if (err.ok() && head > 1) err = PwriteAll(wfd, data.substr(1, head - 1), 1, path_);
  if (err.ok() && head > 0) err = PwriteAll(wfd, data.substr(0, 1), 0, path_);
  if (err.ok() && Fs().Fsync(wfd) != 0) err = Error::FromErrno("sync", path_, errno);
  return err;
}

Error ListFile::WriteInPlace(int wfd, std::string_view data) {
  std::string old;
  if (Error e = ReadAt(fd_, path_, &old); !e.ok()) return e;
  if (old == data) return Error();

  std::string backup;
  if (Error e = WriteTempFileWhole("lorvex-backup-", ".yaml", old, &backup); !e.ok()) return e;
  Error err;

  const std::string marker = std::string(kIncompleteMarker) + backup + "\n";
  auto kept = [&](const Error& e) {
    return Error::Wrap(
        e.text() + " (the former content of " + path_ + " is kept in " + backup + ")", e);
  };
  // Reserve the room first: a full disk then fails with the list untouched.
  const size_t room = std::max(data.size(), marker.size());
  if (room > old.size()) {
    int rc = Fs().Fallocate(wfd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(room));
    if (rc == ENOSPC || rc == EDQUOT || rc == EFBIG) {
      return kept(Error::FromErrno("write", path_, rc));
    }
  }
  // A precise modification time first, which no coarse timestamp of a
  // later write can equal: readers that take no lock tell by it that the
  // file changed while they read it.
  struct timespec now[2] = {{0, UTIME_OMIT}, {0, 0}};
  clock_gettime(CLOCK_REALTIME, &now[1]);
  (void)Fs().Futimens(wfd, now);
  err = WriteBehindMarker(wfd, marker, data);
  if (err.ok()) {
    (void)Fs().Unlink(backup);
    return Error();
  }
  // Put the former content back the same way; the copy stays either way.
  (void)WriteBehindMarker(wfd, marker, old);
  return kept(err);
}

}  // namespace lorvex::cli

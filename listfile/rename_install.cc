#include "listfile/rename_install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // RENAME_EXCHANGE
#include <map>
#include <string>

#include "listfile/files.h"
#include "listfile/fs.h"
#include "listfile/log.h"
#include "listfile/new_file.h"

namespace lorvex::listfile {
namespace {

// The disk is set to work on each stretch this long as soon as it is
// written, while the rest is still being made, so that the flush before the
// exchange has less left to wait for.
constexpr off_t kWritebackStep = off_t{1} << 20;

// Writes the blocks of `content` to `file` as they come, each kept in
// *taken.
Error WriteBlocks(const NewFile& file, yaml::BlockSource& content,
                  std::vector<std::string_view>* taken) {
  off_t offset = 0;
  off_t started = 0;
  std::string_view block;
  while (content.Next(&block)) {
    taken->push_back(block);
    if (Error e = file.WriteAt(block, offset); !e.ok()) return e;
    offset += static_cast<off_t>(block.size());
    if (offset - started >= kWritebackStep) {
      // Only a head start: whatever fails shows in the flush.
      (void)Fs().StartWriteback(file.fd(), started, offset - started);
      started = offset;
    }
  }
  return Error();
}

// An exclusive lock of a new file, held through a descriptor of its own so
// that it outlasts the closing of the file's; released by Release or the
// destructor. A lock that cannot be had (no locks on the file system) is
// none: the lock of the list still keeps other runs' rewrites out.
class NewFileLock {
 public:
  explicit NewFileLock(int fd) : fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0)) {
    if (fd_ >= 0 && Fs().Flock(fd_, LOCK_EX | LOCK_NB) != 0) Release();
  }
  ~NewFileLock() { Release(); }
  NewFileLock(const NewFileLock&) = delete;
  NewFileLock& operator=(const NewFileLock&) = delete;

  void Release() {
    if (fd_ >= 0) (void)Fs().Close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool RefusedByDirectory(int err) { return err == EACCES || err == EPERM; }

bool NoExchange(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP; }

// The extended attributes of the file open as `fd`, by name; false when
// they cannot be read. A file system without attributes has none.
bool Attributes(int fd, std::map<std::string, std::string>* attrs) {
  attrs->clear();
  std::string names;
  if (Fs().Flistxattr(fd, &names) < 0) return errno == ENOTSUP || errno == EOPNOTSUPP;
  for (size_t start = 0; start < names.size();) {
    size_t end = names.find('\0', start);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    std::string value;
    if (Fs().Fgetxattr(fd, name, &value) < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return false;
    }
    (*attrs)[name] = std::move(value);
  }
  return true;
}

// The check that ends both installs: the list's path and directory name
// `named` (the new file after an exchange, the list before a rename over
// it), and no other program opened the list since the lease was taken.
Error StillAloneAndNamed(const PinnedList& pin, const struct stat& named, WriterGuard& guard,
                         bool* busy) {
  struct stat by_path, in_dir;
  if (Fs().Stat(pin.path, &by_path) != 0 || !SameFile(by_path, named) ||
      Fs().Fstatat(pin.dirfd, pin.name, &in_dir, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(in_dir, named)) {
    return pin.Replaced();
  }
  if (!guard.StillAlone()) return guard.Lost(busy);
  return Error();
}

// Flushes the directory of a list just installed, so that the new name
// survives a power cut. The list is in place already: a directory that
// cannot be flushed (one this process may write but not read, say) is
// told as a warning, and the run goes on.
void FlushInstalled(const PinnedList& pin) {
  std::string reason;
  if ((::fcntl(pin.dirfd, F_GETFL) & O_PATH) != 0) {
    reason = "it cannot be opened for reading";
  } else if (Error e = SyncDir(pin.dirfd, pin.dir); !e.ok()) {
    reason = e.text();
  } else {
    return;
  }
  Log("rewrite " + EscapeControls(pin.path) + ": the list is written, but " +
      EscapeControls(pin.dir) + " could not be flushed to the disk (" + reason +
      "): a power cut soon may bring back its former content");
}

}  // namespace

bool TakeIdentity(int to, int from, const struct stat& old) {
  if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
      Fs().Fchown(to, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  // After the owner: a change of owner clears the set-id bits.
  if (Fs().Fchmod(to, old.st_mode & 07777) != 0) return false;
  std::map<std::string, std::string> want, have;
  if (!Attributes(from, &want) || !Attributes(to, &have)) return false;
  // What the new file inherited (a default ACL of the directory) goes.
  for (const auto& [name, value] : have) {
    if (want.count(name) == 0 && Fs().Fremovexattr(to, name) != 0) return false;
  }
  for (const auto& [name, value] : want) {
    auto it = have.find(name);
    if ((it == have.end() || it->second != value) && Fs().Fsetxattr(to, name, value) != 0) {
      return false;
    }
  }
  struct stat now;
  if (!Attributes(to, &have) || have != want || Fs().Fstat(to, &now) != 0) return false;
  return now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
         (now.st_mode & 07777) == (old.st_mode & 07777);
}

Error ReplaceByRename(const PinnedList& pin, yaml::BlockSource& content,
                      std::vector<std::string_view>* taken, WriterGuard& guard, bool* in_place,
                      bool* busy) {
  NewFile file;
  if (Error e = file.Make(pin.dirfd, pin.dir, 0600, FreshRewriteTempName, pin.path); !e.ok()) {
    // A full disk or no inode left would cut an in-place write short too.
    if (!e.Is(EACCES) && !e.Is(EPERM)) return e;
    *in_place = true;
    return Error();
  }
  if (Error e = WriteBlocks(file, content, taken); !e.ok()) return e;
  if (!TakeIdentity(file.fd(), pin.fd, pin.st)) {
    *in_place = true;
    return Error();
  }
  if (Error e = file.Sync(); !e.ok()) return e;
  if (Error e = file.Name(); !e.ok()) {
    if (!e.Is(EACCES) && !e.Is(EPERM) && !e.Is(ENOENT)) return e;
    *in_place = true;
    return Error();
  }
  const std::string tmp = file.name();
  const std::string tmp_path = file.label();
  struct stat fresh;
  if (Fs().Fstat(file.fd(), &fresh) != 0) return Error::FromErrno("stat", tmp_path, errno);
  // The new file is locked before it takes the list's name, until the
  // exchange is kept or undone: a run that opens the list in between waits
  // for the lock, and then finds which file the list is.
  NewFileLock locked(file.fd());
  if (Error e = file.Close(); !e.ok()) return e;
  if (Error e = guard.Acquire(busy, /*readers_may_stay=*/true); !e.ok() || *busy) return e;

  if (Fs().Renameat2(pin.dirfd, tmp, pin.dirfd, pin.name, RENAME_EXCHANGE) == 0) {
    // What came out must be the file that was read, and no other program
    // may have opened it meanwhile; else the exchange is undone.
    struct stat out;
    const bool came_out =
        Fs().Fstatat(pin.dirfd, tmp, &out, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(out, pin.st);
    Error check = came_out ? StillAloneAndNamed(pin, fresh, guard, busy) : pin.Replaced();
    if (!check.ok() || *busy) {
      if (Fs().Renameat2(pin.dirfd, tmp, pin.dirfd, pin.name, RENAME_EXCHANGE) != 0) {
        // Both files stay: the one that came out may be another program's.
        file.Keep();
        const Error undo = Error::FromErrno2("rename", tmp_path, pin.RealPath(), errno);
        return Error::New("rewrite " + pin.path + ": " +
                          (came_out ? "another program opened the list" : "the list was replaced") +
                          " meanwhile, and the exchange could not be undone (" + undo.text() +
                          "): the file that was in its place is kept in " + tmp_path + ", and " +
                          pin.RealPath() + " holds this run's new content");
      }
      return check;
    }
    // The old file now has the temporary name. The list is installed:
    // whatever fails from here on is a warning, never the run's failure.
    file.Keep();
    locked.Release();
    guard.Release();
    if (Fs().Unlinkat(pin.dirfd, tmp, 0) != 0) {
      Log("rewrite " + EscapeControls(pin.path) +
          ": the list is written, but its former file could not be "
          "removed (" +
          Error::FromErrno("remove", tmp_path, errno).text() + ")");
    }
    FlushInstalled(pin);
    return Error();
  }
  const int exchange_errno = errno;
  if (RefusedByDirectory(exchange_errno)) {
    *in_place = true;
    return Error();
  }
  if (!NoExchange(exchange_errno)) {
    return Error::FromErrno2("rename", tmp_path, pin.RealPath(), exchange_errno);
  }
  // No exchange on this file system: the rename over the list cannot be
  // undone, so readers are waited for under a lease after all, and the same
  // check comes right before it.
  if (guard.readers_stay()) {
    if (Error e = guard.Acquire(busy); !e.ok() || *busy) return e;
  }
  if (Error e = StillAloneAndNamed(pin, pin.st, guard, busy); !e.ok() || *busy) return e;
  if (Fs().Renameat(pin.dirfd, tmp, pin.dirfd, pin.name) != 0) {
    const int rename_errno = errno;
    if (RefusedByDirectory(rename_errno)) {
      *in_place = true;
      return Error();
    }
    return Error::FromErrno2("rename", tmp_path, pin.RealPath(), rename_errno);
  }
  file.Keep();
  FlushInstalled(pin);
  return Error();
}

}  // namespace lorvex::listfile

#include "listfile/list_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "listfile/files.h"
#include "listfile/fs.h"
#include "listfile/leftovers.h"
#include "listfile/log.h"
#include "listfile/new_file.h"
#include "listfile/rename_install.h"
#include "listfile/run_context.h"
#include "listfile/signals.h"
#include "listfile/waiting.h"

namespace lorvex::listfile {
namespace {

constexpr int kMaxReplacements = 100;
// A run that holds a list's lock never waits long for a second one (only
// the merge can want one: for its merge file, when that is being rewritten
// in place): it gives up with an error, so that two runs can never wait for
// each other.
constexpr auto kSecondLockPatience = std::chrono::seconds(30);

using LockKey = RunContext::LockKey;

LockKey KeyOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

bool LockUnsupported(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP || err == EINVAL;
}

void TellUnlocked(const std::string& path) {
  if (!ThisRun().FirstTime("no lock")) return;
  Log("the file system of " + EscapeControls(path) + " cannot lock files: going on without a lock");
}

bool NoWriteAccess(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY;
}

// Opens the list without blocking on a FIFO, for reading and writing where
// the file allows it, else for reading. With `create`, a missing file (or
// the missing end of a link) is created with permission bits `mode` less
// the umask.
int OpenList(const std::string& path, bool create, mode_t mode, bool* created, bool* writable) {
  *created = false;
  constexpr int kFlags = O_NONBLOCK | O_NOCTTY;
  auto open = [&](int flags) {
    int fd = Fs().Open(path, kFlags | O_RDWR | flags, mode);
    *writable = fd >= 0;
    if (fd < 0 && NoWriteAccess(errno) && (flags & O_EXCL) == 0) {
      fd = Fs().Open(path, kFlags | O_RDONLY | flags, mode);
    }
    return fd;
  };
  int fd = open(0);
  if (fd >= 0 || errno != ENOENT || !create) return fd;
  fd = open(O_CREAT | O_EXCL);
  if (fd >= 0) {
    *created = true;
    return fd;
  }
  if (errno != EEXIST) return -1;
  // Either another run created it meanwhile, or the path is a link to a
  // file that does not exist yet: creating follows the link.
  fd = open(0);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = open(O_CREAT);
  *created = fd >= 0;
  return fd;
}

// The whole text of `content`: the blocks `taken` from it already, then the
// rest. A text of one block is that block; others are joined in *joined.
std::string_view WholeText(std::vector<std::string_view>& taken, yaml::BlockSource& content,
                           std::string* joined) {
  std::string_view block;
  while (content.Next(&block)) taken.push_back(block);
  if (taken.size() == 1) return taken.front();
  size_t size = 0;
  for (std::string_view b : taken) size += b.size();
  joined->reserve(size);
  for (std::string_view b : taken) joined->append(b);
  return *joined;
}

}  // namespace

ListFile::~ListFile() { Release(); }

void ListFile::RemoveIfCreated() {
  if (!created_ || written_) return;
  // The file is removed only while it is still the empty file made here.
  std::string resolved;
  struct stat now;
  if (pin_.dirfd >= 0) {
    if (Fs().Fstatat(pin_.dirfd, pin_.name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(now, pin_.st) && now.st_size == 0) {
      (void)Fs().Unlinkat(pin_.dirfd, pin_.name, 0);
    }
  } else if (ResolveLinks(pin_.path, &resolved).ok() && Fs().Lstat(resolved, &now) == 0 &&
             SameFile(now, pin_.st) && now.st_size == 0) {
    (void)Fs().Unlink(resolved);
  }
  created_ = false;
}

void ListFile::Release() {
  RemoveIfCreated();
  std::map<LockKey, int>& held_locks = ThisRun().held_locks();
  if (locked_ && --held_locks[KeyOf(pin_.st)] == 0) held_locks.erase(KeyOf(pin_.st));
  pin_.Close();
  created_ = written_ = locked_ = skipped_ = false;
}

Error ListFile::Lock(const std::string& path, bool create, ListFile* file, mode_t create_mode) {
  file->Release();
  PinnedList& pin = file->pin_;
  std::map<LockKey, int>& held_locks = ThisRun().held_locks();
  Waiting wait("lock", path, "another run to finish with " + path);
  auto fail = [&](Error e) {
    file->Release();
    return e;
  };
  for (int replaced = 0;;) {
    bool created = false;
    pin.path = path;
    pin.fd = OpenList(path, create, create_mode, &created, &pin.writable);
    // A file that another program holds a lease on cannot be opened yet.
    const bool leased = pin.fd < 0 && errno == EWOULDBLOCK;
    if (pin.fd < 0 && !leased) return fail(Error::FromErrno("open", path, errno));
    file->created_ = file->created_ || created;
    bool busy = leased;
    if (!leased) {
      if (Fs().Fstat(pin.fd, &pin.st) != 0) return fail(Error::FromErrno("stat", path, errno));
      if (S_ISDIR(pin.st.st_mode)) return fail(Error::FromErrno("open", path, EISDIR));
      // A pipe or a device cannot be replaced by a list file, nor read again.
      if (!S_ISREG(pin.st.st_mode))
        return fail(Error::New("rewrite " + path + ": not a regular file"));
      if (held_locks.count(KeyOf(pin.st)) == 0 && Fs().Flock(pin.fd, LOCK_EX | LOCK_NB) != 0) {
        if (LockUnsupported(errno)) {
          TellUnlocked(path);
        } else if (errno == EWOULDBLOCK) {
          busy = true;
        } else {
          return fail(Error::FromErrno("lock", path, errno));
        }
      }
    }
    if (busy) {
      // Wait without keeping the file open.
      pin.Close();
      if (!held_locks.empty() && wait.waited() >= kSecondLockPatience) {
        return fail(Error::New("lock " + path +
                               ": another run is still rewriting it, and this run holds the lock "
                               "of another list meanwhile; nothing was written"));
      }
      if (Error e = wait.Again(); !e.ok()) return fail(e);
      continue;
    }
    ++held_locks[KeyOf(pin.st)];
    file->locked_ = true;
    bool moved = false;
    if (Error e = PinOpened(&pin, &moved); !e.ok()) return fail(e);
    if (!moved && pin.CheckStillNamed().ok()) return Error();
    // Replaced since it was opened: lock the new one.
    file->Release();
    if (++replaced >= kMaxReplacements) {
      return Error::New("lock " + path + ": the list was replaced " +
                        std::to_string(kMaxReplacements) +
                        " times while this run tried to lock it; nothing was written");
    }
  }
}

Error ListFile::Read(std::string* content) {
  // The state the rewrite compares against is the one of this read.
  (void)Fs().Fstat(pin_.fd, &pin_.st);
  if (Error e = ReadAllAt(pin_.fd, pin_.path, content); !e.ok()) return e;
  return CheckComplete(pin_.path, *content);
}

Error ListFile::ReadUnlessSame(std::string_view expected, std::string* content, bool* same) {
  (void)Fs().Fstat(pin_.fd, &pin_.st);
  if (Error e = SameBytesAt(pin_.fd, pin_.path, expected, same); !e.ok() || *same) return e;
  return Read(content);
}

Error ListFile::Rewrite(std::string_view data, WhenBusy when) {
  yaml::WholeBlock content(data);
  return Rewrite(content, when);
}

Error ListFile::Rewrite(yaml::BlockSource& content, WhenBusy when) {
  SignalHold hold;
  skipped_ = false;
  if (pin_.writable) {
    return Rewrite(pin_.fd, ThisRun().held_locks()[KeyOf(pin_.st)] <= 1, content, when);
  }
  // Refuse what an in-place write would refuse (a read-only file), before a
  // rename could slip past the file's permissions.
  int wfd = Fs().Openat(pin_.dirfd, pin_.name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
  if (wfd < 0) {
    Error replaced = pin_.CheckStillNamed();
    return replaced.ok() ? Error::FromErrno("open", pin_.path, errno) : replaced;
  }
  // The file is open twice now, which no lease allows.
  Error err = Rewrite(wfd, false, content, when);
  (void)Fs().Close(wfd);
  return err;
}

Error ListFile::Rewrite(int wfd, bool lease_possible, yaml::BlockSource& content, WhenBusy when) {
  if (Error e = pin_.CheckStillNamed(); !e.ok()) return e;
  // Under the lock, while the list still holds what was read.
  RemoveLeftovers(pin_.dirfd, pin_.dir, pin_.fd);
  struct stat wst;
  if (Fs().Fstat(wfd, &wst) != 0 || !SameFile(wst, pin_.st)) {
    return Error::FromErrno("open", pin_.path, ESTALE);
  }
  WriterGuard guard(pin_.fd, pin_.path, pin_.st, when, lease_possible);
  bool busy = false;
  Error err;
  bool in_place = pin_.st.st_nlink != 1;
  std::vector<std::string_view> taken;
  if (!in_place) err = ReplaceByRename(pin_, content, &taken, guard, &in_place, &busy);
  if (err.ok() && !busy && in_place) {
    std::string joined;
    err = WriteInPlace(pin_, wfd, WholeText(taken, content, &joined), guard, &busy);
  }
  guard.Release();
  if (err.ok() && busy) {
    TellSkipped(pin_.path);
    skipped_ = true;
  } else if (err.ok()) {
    written_ = true;
  }
  return err;
}

}  // namespace lorvex::listfile

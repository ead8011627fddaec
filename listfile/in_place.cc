#include "listfile/in_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <utility>

#include "listfile/backup_place.h"
#include "listfile/files.h"
#include "listfile/fs.h"
#include "listfile/new_file.h"

namespace lorvex::listfile {
namespace {

// The first bytes of a list while it is rewritten in place; the path of the
// copy of the former content follows, then a line feed. The NUL makes sure
// that no YAML reader takes the file for a list meanwhile.
constexpr std::string_view kIncompleteMarker("\0lorvex: incomplete rewrite; former content in ",
                                             47);

Error Synced(int fd, const std::string& path) {
  if (Fs().Fsync(fd) != 0) return Error::FromErrno("sync", path, errno);
  return Error();
}

// The rewrite's claim on the file through its writes: before each write
// the lease must still be this run's. Where the kernel took it away (the
// run was held up past the break time), the file is still the run's only
// if the lease can be had again and the file is exactly as the run left it;
// else another program got in, and nothing more is written.
class Claim {
 public:
  Claim(WriterGuard& guard, int fd, std::string path, std::string copy)
      : guard_(guard), fd_(fd), path_(std::move(path)), copy_(std::move(copy)) {
    Wrote();
  }

  Error Check() {
    if (guard_.LeaseHeld() || (ours_known_ && guard_.Retake(ours_))) return Error();
    return Error::New("rewrite " + path_ +
                      ": another program opened the list while its rewrite in place was held "
                      "up; the list is left as it is, and its former content is kept in " +
                      copy_);
  }

  // Records the file's state after a write of this run: the state is known
  // to be the run's own only while the lease still holds after it was read.
  void Wrote() { ours_known_ = Fs().Fstat(fd_, &ours_) == 0 && guard_.LeaseHeld(); }

 private:
  WriterGuard& guard_;
  int fd_;
  std::string path_;
  std::string copy_;
  struct stat ours_ {};
  bool ours_known_ = false;
};

// Writes `data` over the file's content: first `marker`, which keeps the
// file unreadable as a list, then everything behind it, then the new
// length, then the rest of the first bytes, and last the very first byte,
// in one write that no failure can cut short: it alone turns the file back
// into a list. Whatever step fails, the file still begins with a NUL, which
// no reader takes for a list (and CheckComplete finds the copy when the
// marker no longer names it). Each write is made only while `claim` holds.
Error WriteBehindMarker(int fd, const std::string& path, std::string_view marker,
                        std::string_view data, Claim& claim, bool* lost) {
  const size_t head = std::min(marker.size(), data.size());
  auto write = [&](std::string_view bytes, off_t offset) {
    Error e = claim.Check();
    if (!e.ok()) {
      *lost = true;
      return e;
    }
    e = WriteAllAt(fd, bytes, offset, path);
    claim.Wrote();
    return e;
  };
  Error err = write(marker, 0);
  if (err.ok()) err = Synced(fd, path);
  if (err.ok() && data.size() > head) err = write(data.substr(head), static_cast<off_t>(head));
  if (err.ok()) {
    if (Error e = claim.Check(); !e.ok()) {
      *lost = true;
      err = e;
    } else if (Fs().Ftruncate(fd, static_cast<off_t>(data.size())) != 0) {
      err = Error::FromErrno("truncate", path, errno);
    }
    claim.Wrote();
  }
  if (err.ok()) err = Synced(fd, path);
  if (err.ok() && head > 1) err = write(data.substr(1, head - 1), 1);
  if (err.ok() && head > 0) err = write(data.substr(0, 1), 0);
  if (err.ok()) err = Synced(fd, path);
  return err;
}

// The file-size limit of the process, or 0 for none.
rlim_t FileSizeLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur;
}

Error Unchanged(const Error& e) { return Error::Wrap(e.text() + " (the list is unchanged)", e); }

void RemoveCopy(const std::string& copy) {
  if (Fs().Unlink(copy) != 0) return;
  const int dirfd = Fs().Open(DirName(copy), O_RDONLY | O_DIRECTORY, 0);
  if (dirfd < 0) return;
  (void)SyncDir(dirfd, DirName(copy));
  (void)Fs().Close(dirfd);
}

bool Exists(const std::string& path) {
  struct stat st;
  return Fs().Stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The newest copy of a former content in `dir`, and its time, for a marker
// cut too short to name its copy.
void NewestCopyIn(const std::string& dir, std::string* newest, struct timespec* when) {
  DIR* d = Fs().Opendir(dir);
  if (d == nullptr) return;
  errno = 0;
  while (struct dirent* entry = Fs().Readdir(d)) {
    const std::string name = entry->d_name;
    if (!IsRewriteTempName(name) || name.rfind(".lorvex-backup-", 0) != 0) continue;
    const std::string path = JoinTemp(dir, name);
    struct stat st;
    if (Fs().Stat(path, &st) != 0) continue;
    if (newest->empty() || st.st_mtim.tv_sec > when->tv_sec ||
        (st.st_mtim.tv_sec == when->tv_sec && st.st_mtim.tv_nsec > when->tv_nsec)) {
      *newest = path;
      *when = st.st_mtim;
    }
  }
  (void)Fs().Closedir(d);
}

std::string FindCopy(const std::string& path) {
  std::string newest;
  struct timespec when {};
  // Copies are kept beside the list's own file, links resolved, and named
  // by their absolute paths.
  const std::string real = RealPathOf(path);
  NewestCopyIn(real.empty() ? AbsoluteDirOf(path) : DirName(real), &newest, &when);
  if (const std::string state = StateDir(); !state.empty()) NewestCopyIn(state, &newest, &when);
  return newest;
}

}  // namespace

Error CheckComplete(const std::string& path, std::string_view content) {
  // UTF-16 of an ASCII letter with its low byte first: no list holds a NUL
  // byte, and the reading would only say "control characters".
  if (content.size() > 1 && content[0] != '\0' && content[1] == '\0') {
    return Error::New("read " + EscapeControls(path) +
                      ": not a UTF-8 text file (its second byte is NUL: UTF-16?)");
  }
  if (content.empty() || content[0] != '\0') return Error();
  std::string copy;
  if (content.substr(0, kIncompleteMarker.size()) == kIncompleteMarker) {
    std::string_view rest = content.substr(kIncompleteMarker.size());
    size_t end = rest.find('\n');
    if (end != std::string_view::npos && Exists(std::string(rest.substr(0, end)))) {
      copy = std::string(rest.substr(0, end));
    }
  }
  if (copy.empty()) copy = FindCopy(path);
  // A marker cut short still begins with a NUL and its own first letters.
  const size_t shown = std::min(content.size(), kIncompleteMarker.size());
  const bool marked = shown > 1 && content.substr(0, shown) == kIncompleteMarker.substr(0, shown);
  if (copy.empty() && !marked) {
    // No rewrite of ours left this: most often UTF-16, whose first byte of
    // an ASCII letter is NUL, or a file filled with zeros.
    return Error::New("read " + EscapeControls(path) +
                      ": not a UTF-8 text file (begins with a NUL byte: UTF-16?)");
  }
  const std::string head =
      "read " + EscapeControls(path) + ": the list is incomplete, its rewrite was interrupted; ";
  if (copy.empty()) {
    return Error::New(head + "no copy of its former content was found", Condition::kIncomplete);
  }
  return Error::New(head + "its former content is kept in " + EscapeControls(copy),
                    Condition::kIncomplete);
}

Error WriteInPlace(const PinnedList& pin, int wfd, std::string_view data, WriterGuard& guard,
                   bool* busy) {
  const std::string& path = pin.path;
  std::string old;
  if (Error e = ReadAllAt(pin.fd, path, &old); !e.ok()) return e;
  if (old == data) return Error();

  // The limit would stop the copy, the rewrite half-way, or the restore.
  const rlim_t limit = FileSizeLimit();
  auto too_large = [&](size_t size) { return limit != 0 && size > limit; };
  auto over_limit = [&] {
    return Error::New("write " + path + ": the list would exceed the file-size limit of " +
                      std::to_string(limit) + " bytes (the list is unchanged)");
  };
  if (too_large(std::max(old.size(), data.size()))) return over_limit();
  std::string copy;
  if (Error e = KeepCopy(pin.RealPath(), old, &copy); !e.ok()) return Unchanged(e);
  const std::string marker = std::string(kIncompleteMarker) + copy + "\n";
  if (too_large(marker.size())) {
    RemoveCopy(copy);
    return over_limit();
  }
  if (Error e = guard.Acquire(busy); !e.ok() || *busy) {
    RemoveCopy(copy);
    return e;
  }
  // Reserve the room first: a full disk then fails with the list untouched.
  const size_t room = std::max(data.size(), marker.size());
  if (room > old.size()) {
    int rc = Fs().Fallocate(wfd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(room));
    if (rc == ENOSPC || rc == EDQUOT || rc == EFBIG) {
      RemoveCopy(copy);
      return Unchanged(Error::FromErrno("write", path, rc));
    }
  }
  // A precise modification time first, which no coarse timestamp of a
  // later write can equal: readers that take no lock tell by it that the
  // file changed while they read it.
  struct timespec now[2] = {{0, UTIME_OMIT}, {0, 0}};
  clock_gettime(CLOCK_REALTIME, &now[1]);
  (void)Fs().Futimens(wfd, now);
  Claim claim(guard, wfd, path, copy);
  bool lost = false;
  Error err = WriteBehindMarker(wfd, path, marker, data, claim, &lost);
  if (err.ok()) {
    RemoveCopy(copy);
    return Error();
  }
  // Another program got in: what the file holds now is not this run's to
  // overwrite, not even with its former content.
  if (lost) return err;
  // Put the former content back the same way; the copy goes once it is.
  if (WriteBehindMarker(wfd, path, marker, old, claim, &lost).ok()) {
    RemoveCopy(copy);
    return Error::Wrap(err.text() + " (the list is unchanged: its former content was written back)",
                       err);
  }
  return Error::Wrap(err.text() + " (the former content of " + path + " is kept in " + copy + ")",
                     err);
}

}  // namespace lorvex::listfile

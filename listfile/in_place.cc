#include "listfile/in_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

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

// Writes `data` over the file's content: first `marker`, which keeps the
// file unreadable as a list, then everything behind it, then the new
// length, then the rest of the first bytes, and last the very first byte,
// in one write that no failure can cut short: it alone turns the file back
// into a list. Whatever step fails, the file still begins with a NUL, which
// no reader takes for a list (and CheckComplete finds the copy when the
// marker no longer names it).
Error WriteBehindMarker(int fd, const std::string& path, std::string_view marker,
                        std::string_view data) {
  const size_t head = std::min(marker.size(), data.size());
  Error err = WriteAllAt(fd, marker, 0, path);
  if (err.ok()) err = Synced(fd, path);
  if (err.ok() && data.size() > head) {
    err = WriteAllAt(fd, data.substr(head), static_cast<off_t>(head), path);
  }
  if (err.ok() && Fs().Ftruncate(fd, static_cast<off_t>(data.size())) != 0) {
    err = Error::FromErrno("truncate", path, errno);
  }
  if (err.ok()) err = Synced(fd, path);
  if (err.ok() && head > 1) err = WriteAllAt(fd, data.substr(1, head - 1), 1, path);
  if (err.ok() && head > 0) err = WriteAllAt(fd, data.substr(0, 1), 0, path);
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
  NewestCopyIn(DirName(path), &newest, &when);
  if (const std::string state = StateDir(); !state.empty()) NewestCopyIn(state, &newest, &when);
  return newest;
}

}  // namespace

Error CheckComplete(const std::string& path, std::string_view content) {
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
  Error err = WriteBehindMarker(wfd, path, marker, data);
  if (err.ok()) {
    RemoveCopy(copy);
    return Error();
  }
  // Put the former content back the same way; the copy goes once it is.
  if (WriteBehindMarker(wfd, path, marker, old).ok()) {
    RemoveCopy(copy);
    return Error::Wrap(err.text() + " (the list is unchanged: its former content was written back)",
                       err);
  }
  return Error::Wrap(err.text() + " (the former content of " + path + " is kept in " + copy + ")",
                     err);
}

}  // namespace lorvex::listfile

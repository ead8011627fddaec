/*
 * Reads, lists, creates and replaces files for the command line, reporting failures as Error
 * values that carry the operation, the path and errno. Reads end in one loop over a descriptor,
 * and writes go through one loop that copes with short writes. Replacing a file follows its
 * symbolic links first, then fills a temporary file beside the target, flushes it and renames it
 * over the target, with an in-place write for special files and directories that refuse new
 * entries. The temporary-name helpers share a scheme: append a random number and try again while
 * the name is taken.
 */
#include "cmd/lorvex-cli/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "cmd/lorvex-cli/fs.h"

namespace lorvex::cli {
namespace {

// Bounds the walk in ResolveLinks, so links that point at each other end in ELOOP instead of
// looping forever.
constexpr int kMaxSymlinkHops = 40;
constexpr int kMaxNameAttempts = 10000;

// Reads until end of file and leaves closing to the caller. After a read error, content holds
// whatever arrived before it.
Error ReadFd(int fd, const std::string& path, std::string* content) {
  content->clear();
  struct stat st;
  // The size is only a hint for reserving memory. The loop below decides where the data ends, so
  // pipes and files that report size 0 or grow meanwhile are still read to the end.
  if (Fs().Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    content->reserve(static_cast<size_t>(st.st_size) + 1);
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = Fs().Read(fd, buf, sizeof buf);
    if (n < 0) return Error::FromErrno("read", path, errno);
    if (n == 0) return Error();
    content->append(buf, static_cast<size_t>(n));
  }
}

// Without a slash the answer is the current directory, and "/a" gives "/" rather than an empty
// string; "x/y" gives "x".
std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links from `path` to the file they end at, which need
// not exist yet.
Error ResolveLinks(const std::string& path, std::string* resolved) {
  std::string current = path;
  for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
    struct stat st;
    // A failed Lstat also ends the walk successfully, so a missing file or a dangling link yields
    // the name to create. Other failures surface when the caller opens the result.
    if (Fs().Lstat(current, &st) != 0 || !S_ISLNK(st.st_mode)) {
      *resolved = current;
      return Error();
    }
    std::string target;
    if (Fs().Readlink(current, &target) < 0) return Error::FromErrno("readlink", current, errno);
    // A relative target counts from the directory holding the link, not from the working
    // directory: "/etc/a" pointing to "b" continues at "/etc/b".
    current = (!target.empty() && target[0] == '/') ? target : DirName(current) + "/" + target;
  }
  return Error::FromErrno("open", path, ELOOP);
}

// Writes `data` over the file in place: the fallback when no temporary file
// can be made beside it.
Error RewriteInPlace(const std::string& path, const std::string& real, std::string_view data) {
  // Opens the resolved name but reports errors under the path the user gave. O_TRUNC empties an
  // existing regular file before the first byte is written.
  int fd = Fs().Open(real, O_WRONLY | O_CREAT | O_TRUNC, 0777);
  if (fd < 0) return Error::FromErrno("open", path, errno);
  Error err = WriteAll(fd, data, path);
  if (err.ok() && Fs().Fsync(fd) != 0) err = Error::FromErrno("sync", path, errno);
  if (Fs().Close(fd) != 0 && err.ok()) err = Error::FromErrno("close", path, errno);
  return err;
}

// A rename changes the directory, so the directory needs its own flush for the new entry to
// survive a crash.
void SyncDirectory(const std::string& dir) {
  int fd = Fs().Open(dir, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return;
  // Some file systems cannot flush a directory; the rename stands anyway.
  (void)Fs().Fsync(fd);
  (void)Fs().Close(fd);
}

bool EndsWithRootYaml(const std::string& path) {
  return BaseName(path) == "root.yaml" && path.size() >= 9 &&
         path.compare(path.size() - 9, 9, "root.yaml") == 0;
}

}  // namespace

// A path of "-" means standard input, which is left open; anything else is opened and closed by
// ReadWholeFile.
Error filePathReader(const std::string& path, std::string* content) {
  if (path == "-") return ReadFd(STDIN_FILENO, path, content);
  return ReadWholeFile(path, content);
}

Error ReadWholeFile(const std::string& path, std::string* content) {
  int fd = Fs().Open(path, O_RDONLY, 0);
  if (fd < 0) return Error::FromErrno("open", path, errno);
  Error err = ReadFd(fd, path, content);
  (void)Fs().Close(fd);
  return err;
}

// Returns the entries that are not directories, without descending. A link to a directory is
// listed too, because neither d_type nor Lstat follows links.
Error listDir(const std::string& dname, std::vector<std::string>* paths) {
  paths->clear();
  DIR* dir = opendir(dname.c_str());
  if (dir == nullptr) return Error::FromErrno("open", dname, errno);
  // readdir returns null both at the end and on failure, and only errno tells them apart. It is
  // cleared again after each entry because the loop body may set it.
  errno = 0;
  while (struct dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string joined = dname + "/" + std::string(name);
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      is_dir = Fs().Lstat(joined, &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (!is_dir) paths->push_back(CleanPath(joined));
    errno = 0;
  }
  // Saved before closedir, which may overwrite errno.
  int read_errno = errno;
  closedir(dir);
  if (read_errno != 0) {
    paths->clear();
    return Error::FromErrno("readdirent", dname, read_errno);
  }
  // Paths named root.yaml come first and the rest follow in byte order, so "d/root.yaml" precedes
  // "d/a.yaml". The order does not depend on how the file system returns entries.
  std::sort(paths->begin(), paths->end(), [](const std::string& a, const std::string& b) {
    bool ra = EndsWithRootYaml(a), rb = EndsWithRootYaml(b);
    if (ra != rb) return ra;
    return a < b;
  });
  return Error();
}

// Works on the text alone and never consults the file system, so ".." after a symbolic link
// removes the link's name. "a//b/./" becomes "a/b", and an empty path becomes ".".
std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t dotdot_floor = 0;  // leading ".." of a relative path cannot be removed
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // For "a/../../b", the first ".." removes "a", the second has nothing to remove and is kept,
      // raising the floor to 1, and the result is "../b". In a rooted path the surplus ".." is
      // dropped: "/../a" becomes "/a".
      if (parts.size() > dotdot_floor) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
        dotdot_floor = parts.size();
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out.append(parts[k]);
  }
  if (out.empty()) return ".";
  return out;
}

// Trailing slashes are ignored, so "a/b//" gives "b", while a path of slashes alone gives "/".
std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') return "/tmp";
  return dir;
}

std::string JoinTemp(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out.append(name);
  return out;
}

uint32_t RandomNumber() {
  uint32_t n = 0;
  if (getrandom(&n, sizeof n, 0) == static_cast<ssize_t>(sizeof n)) return n;
  // getrandom cannot fail for four bytes on Linux; keep a fallback anyway.
  return static_cast<uint32_t>(std::rand()) ^ static_cast<uint32_t>(getpid());
}

// On success the caller owns both the open descriptor and the file on disk; on failure neither
// output is set.
Error CreateTempFile(std::string_view prefix, std::string_view suffix, std::string* path, int* fd) {
  const std::string dir = TempDir();
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string name = std::string(prefix) + std::to_string(RandomNumber()) + std::string(suffix);
    std::string candidate = JoinTemp(dir, name);
    // O_EXCL makes the check and the creation one step, so a name already in use fails with EEXIST
    // and the loop draws another number.
    int f = Fs().Open(candidate, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (f >= 0) {
      *path = std::move(candidate);
      *fd = f;
      return Error();
    }
    if (errno != EEXIST) return Error::FromErrno("open", candidate, errno);
  }
  return Error::FromErrno("open", JoinTemp(dir, std::string(prefix) + "*"), EEXIST);
}

Error CreateTempDir(std::string_view prefix, std::string* path) {
  const std::string dir = TempDir();
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string candidate = JoinTemp(dir, std::string(prefix) + std::to_string(RandomNumber()));
    // Mkdir fails on an existing name by itself, so it needs no separate check before the retry.
    if (Fs().Mkdir(candidate, 0700) == 0) {
      *path = std::move(candidate);
      return Error();
    }
    if (errno != EEXIST) return Error::FromErrno("mkdir", candidate, errno);
  }
  return Error::FromErrno("mkdir", JoinTemp(dir, std::string(prefix) + "*"), EEXIST);
}

// A write may accept fewer bytes than offered, so the view shrinks by the count written until it
// is empty. The path serves only for error messages.
Error WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = Fs().Write(fd, data.data(), data.size());
    if (n < 0) return Error::FromErrno("write", path, errno);
    // Zero bytes accepted would leave the view unchanged and repeat forever, so it becomes an
    // error.
    if (n == 0) return Error::FromErrno("write", path, EIO);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

Error WriteAndClose(int fd, std::string_view data, const std::string& path) {
  Error err = WriteAll(fd, data, path);
  // The descriptor is closed even after a failed write, and the earlier error wins over one from
  // closing.
  if (Fs().Close(fd) != 0 && err.ok()) err = Error::FromErrno("close", path, errno);
  return err;
}

mode_t Umask() {
  static const mode_t mask = [] {
    // umask returns the mask only while replacing it, hence the set and restore. The static runs
    // this once, so a later change of the mask is not seen.
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

// Until the rename, a regular file keeps its old content, so a failure on the temporary-file route
// leaves it as it was.
Error RewriteFile(const std::string& path, std::string_view data) {
  std::string real;
  if (Error e = ResolveLinks(path, &real); !e.ok()) return e;

  struct stat st;
  const bool exists = Fs().Stat(real, &st) == 0;
  if (exists) {
    // Refuse what an in-place write would refuse (a read-only file, a
    // directory), before a rename could slip past the file's permissions.
    int probe = Fs().Open(real, O_WRONLY | O_NONBLOCK, 0);
    if (probe < 0) return Error::FromErrno("open", path, errno);
    (void)Fs().Close(probe);
    // A device or a pipe cannot be replaced by a file: write into it.
    if (!S_ISREG(st.st_mode)) return RewriteInPlace(path, real, data);
  }
  // Fchmod does not apply the process mask as Open does, so a new file's mode is masked by hand.
  // An existing file keeps its low twelve mode bits, without the file type.
  const mode_t mode = exists ? (st.st_mode & 07777) : (0777 & ~Umask());

  // The directory comes from the resolved name, so the link itself survives, and rename stays
  // within one directory, as it cannot cross file systems.
  const std::string dir = DirName(real);
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < kMaxNameAttempts && fd < 0; ++attempt) {
    tmp = dir + "/." + BaseName(real) + ".tmp" + std::to_string(RandomNumber());
    fd = Fs().Open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // A directory the user may not write into leaves writing in place as the
    // only way. Any other failure (a full disk, no inode left) would cut an
    // in-place write short too, losing the list: report it instead.
    if (errno == EACCES || errno == EPERM) return RewriteInPlace(path, real, data);
    return Error::FromErrno("open", tmp, errno);
  }

  Error err = WriteAll(fd, data, path);
  if (err.ok() && Fs().Fchmod(fd, mode) != 0) err = Error::FromErrno("chmod", path, errno);
  // st is filled only when the file existed, so that test must come before its fields are read.
  if (err.ok() && exists && (st.st_uid != geteuid() || st.st_gid != getegid())) {
    // Only the owner's group or root may be restored; a failure keeps the
    // new file with the writer's owner, as an in-place write would not, but
    // loses nothing.
    (void)Fs().Fchown(fd, st.st_uid, st.st_gid);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the name
  // pointing at incomplete content.
  if (err.ok() && Fs().Fsync(fd) != 0) err = Error::FromErrno("sync", path, errno);
  if (Fs().Close(fd) != 0 && err.ok()) err = Error::FromErrno("close", path, errno);
  if (err.ok() && Fs().Rename(tmp, real) != 0) err = Error::FromErrno2("rename", tmp, real, errno);
  // One cleanup covers every failure since the temporary file was created, including a failed
  // rename.
  if (!err.ok()) {
    (void)Fs().Unlink(tmp);
    return err;
  }
  SyncDirectory(dir);
  return Error();
}

}  // namespace lorvex::cli

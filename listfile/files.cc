/*
 * Does the basic file work for lists: reads a target whole, lists a directory's files in a fixed
 * order, cleans and splits paths by their text, makes random names and writes a buffer out in
 * full. Reading, writing and directory calls go through Fs(), which tests can replace; getcwd,
 * getrandom and umask go straight to the system. ReadAll and WriteAll turn to WaitReady when a
 * non-blocking descriptor is not ready. FreshName and HasForm must agree on one name format, since
 * listDir relies on it to leave out a rewrite's own files.
 */
#include "listfile/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "listfile/fs.h"
#include "listfile/heap_policy.h"
#include "listfile/std_streams.h"
#include "lorvex/huge_pages.h"

namespace lorvex::listfile {
namespace {

constexpr int kMaxNameAttempts = 10000;

// A directory's entries are files: one named "-" stays a path, never
// standard input.
std::string EntryPath(const std::string& joined) {
  // Cleaning turns "./-" into "-", which filePathReader would take for standard input, so the "./"
  // is put back.
  std::string cleaned = CleanPath(joined);
  return cleaned == "-" ? "./-" : cleaned;
}

// What other programs leave beside the lists: hidden entries (an editor's
// swap file, a syncer's metadata) and backups ending in "~", the entries
// that ls and the shell's globs pass over too.
bool LeftByOtherPrograms(std::string_view name) {
  return name.starts_with('.') || name.ends_with('~');
}

// The second test turns away a path with a trailing slash: BaseName of "a/root.yaml/" is
// "root.yaml" too.
bool EndsWithRootYaml(const std::string& path) {
  return BaseName(path) == "root.yaml" && path.size() >= 9 &&
         path.compare(path.size() - 9, 9, "root.yaml") == 0;
}

// Both kinds of name start with ".lorvex-", but their lengths differ (8+16+4 = 28 against 15+16+5
// = 36), so HasForm cannot take one for the other.
constexpr std::string_view kTempPrefix = ".lorvex-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kBackupPrefix = ".lorvex-backup-";
constexpr std::string_view kBackupSuffix = ".yaml";
constexpr size_t kTempDigits = 16;

// Joins two 32-bit numbers into 64 bits and pads with zeros, so 0x2a becomes "000000000000002a".
// Nothing here checks that the name is free; that is left to whoever creates the file.
std::string FreshName(std::string_view prefix, std::string_view suffix) {
  char digits[kTempDigits + 1];
  const uint64_t n = (uint64_t{RandomNumber()} << 32) | RandomNumber();
  std::snprintf(digits, sizeof digits, "%016" PRIx64, n);
  return std::string(prefix) + digits + std::string(suffix);
}

bool HasForm(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The exact length comes first: it keeps the cuts below in range and stops prefix and suffix
  // from overlapping.
  if (name.size() != prefix.size() + kTempDigits + suffix.size()) return false;
  if (name.substr(0, prefix.size()) != prefix) return false;
  if (name.substr(name.size() - suffix.size()) != suffix) return false;
  std::string_view digits = name.substr(prefix.size(), kTempDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string FreshRewriteTempName() { return FreshName(kTempPrefix, kTempSuffix); }
std::string FreshBackupName() { return FreshName(kBackupPrefix, kBackupSuffix); }
std::string BackupNamePattern() {
  return std::string(kBackupPrefix) + "*" + std::string(kBackupSuffix);
}

bool IsRewriteTempName(std::string_view name) {
  return HasForm(name, kTempPrefix, kTempSuffix) || HasForm(name, kBackupPrefix, kBackupSuffix);
}

// On failure `content` keeps what was read up to then.
Error ReadAll(int fd, const std::string& path, std::string* content) {
  content->clear();
  struct stat st;
  // The size merely guides the reservation. The loop reads until Read returns 0, so a file that
  // has grown, or one that reports size 0, is still read to its end.
  if (Fs().Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto size = static_cast<size_t>(st.st_size);
    ExpectHeapUse(kHeapUsePerListByte * size);
    content->reserve(size + 1);
    // Needs the buffer's address, so it follows reserve. Appends within the reserved size do not
    // move the buffer.
    AdviseHugePages(content->data(), content->capacity());
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = Fs().Read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Standard input left non-blocking: wait for more, as a blocking read would.
      if (Error e = WaitReady(fd, false, path); !e.ok()) return e;
      continue;
    }
    if (n < 0) return Error::FromErrno("read", path, errno);
    if (n == 0) return Error();
    content->append(buf, static_cast<size_t>(n));
  }
}

Error filePathReader(const std::string& path, std::string* content) {
  if (path == "-") return ReadAll(STDIN_FILENO, path, content);
  return ReadWholeFile(path, content);
}

Error ReadWholeFile(const std::string& path, std::string* content) {
  int fd = Fs().Open(path, O_RDONLY, 0);
  if (fd < 0) return Error::FromErrno("open", path, errno);
  Error err = ReadAll(fd, path, content);
  (void)Fs().Close(fd);
  return err;
}

Error listDir(const std::string& dname, std::vector<std::string>* paths) {
  paths->clear();
  DIR* dir = Fs().Opendir(dname);
  if (dir == nullptr) return Error::FromErrno("open", dname, errno);
  // A null from Readdir means the end or an error, and errno alone tells which. It is cleared
  // again at the end of the loop because Lstat or an allocation may have set it.
  errno = 0;
  while (struct dirent* entry = Fs().Readdir(dir)) {
    std::string_view name = entry->d_name;
    if (LeftByOtherPrograms(name) || IsRewriteTempName(name)) continue;
    std::string joined = dname + "/" + std::string(name);
    bool is_dir = entry->d_type == DT_DIR;
    // Some file systems do not fill in d_type. Lstat does not follow links, so a link to a
    // directory stays in the list, as does an entry whose Lstat fails.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      is_dir = Fs().Lstat(joined, &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (!is_dir) paths->push_back(EntryPath(joined));
    errno = 0;
  }
  // Kept before Closedir, which may change errno.
  int read_errno = errno;
  Fs().Closedir(dir);
  if (read_errno != 0) {
    paths->clear();
    return Error::FromErrno("readdirent", dname, read_errno);
  }
  std::sort(paths->begin(), paths->end(), [](const std::string& a, const std::string& b) {
    // When just one of the two is root.yaml it goes first, so "d/root.yaml" comes before
    // "d/a.yaml".
    bool ra = EndsWithRootYaml(a), rb = EndsWithRootYaml(b);
    if (ra != rb) return ra;
    return a < b;
  });
  return Error();
}

// Works on the text alone: with a symbolic link in "link/..", the result may name another
// directory than the system would reach.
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
      // For "a/../../b//c/" the first ".." removes "a"; the second finds nothing to remove, is
      // kept and raises the floor to 1, giving "../b/c". In a rooted path it is dropped instead:
      // "/../b" gives "/b".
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

// A trailing slash counts as a separator here: "a/b/" gives "a/b", while BaseName gives "b" for
// the same path.
std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string AbsoluteDirOf(const std::string& path) {
  std::string dir = DirName(path);
  if (!dir.empty() && dir[0] == '/') return CleanPath(dir);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return CleanPath(dir);
  return CleanPath(std::string(cwd) + "/" + dir);
}

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // The loop above stops at one character, so a path of slashes has become "/" by now.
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

// EISDIR comes from a kernel that does not know O_TMPFILE: the flag includes O_DIRECTORY, so it
// sees a directory opened for writing.
bool NoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

Error CreateTempDir(std::string_view prefix, std::string* path) {
  const std::string dir = TempDir();
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string candidate = JoinTemp(dir, std::string(prefix) + std::to_string(RandomNumber()));
    // Mkdir both tests and claims the name in one step. A taken name leads to another number; a
    // different error ends the search at once.
    if (Fs().Mkdir(candidate, 0700) == 0) {
      *path = std::move(candidate);
      return Error();
    }
    if (errno != EEXIST) return Error::FromErrno("mkdir", candidate, errno);
  }
  return Error::FromErrno("mkdir", JoinTemp(dir, std::string(prefix) + "*"), EEXIST);
}

Error WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = Fs().Write(fd, data.data(), data.size());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (Error e = WaitReady(fd, true, path); !e.ok()) return e;
      continue;
    }
    if (n < 0) return Error::FromErrno("write", path, errno);
    // A write that stores nothing would keep the loop going forever, so it is reported as EIO.
    if (n == 0) return Error::FromErrno("write", path, EIO);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

// The descriptor is closed even when writing failed, so the caller must not use it again. A write
// error takes precedence over a close error.
Error WriteAndClose(int fd, std::string_view data, const std::string& path) {
  Error err = WriteAll(fd, data, path);
  if (Fs().Close(fd) != 0 && err.ok()) err = Error::FromErrno("close", path, errno);
  return err;
}

// The mask can be read only by setting it, so it is zero for a moment. The first call belongs
// before other threads create files; later changes of the mask are not seen.
mode_t Umask() {
  static const mode_t mask = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

}  // namespace lorvex::listfile

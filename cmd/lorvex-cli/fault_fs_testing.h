// A file system for tests that fails chosen operations.
//
// Each rule fails the n-th call (counting from 1) of one kind of operation on
// paths under a scope, once or from then on. Descriptors, directory
// descriptors included, are traced back to the path they were opened with,
// so that a call through a descriptor is judged by that path.
#pragma once

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "cmd/lorvex-cli/fs.h"

namespace lorvex::cli::testing {

// Calls that do the same job share a kind and so one count: Read with Pread, Rename with Renameat
// and Renameat2.
enum class FsOp {
  kCreate,      // an open that makes a file: O_CREAT or O_TMPFILE
  kTmpfile,     // an unnamed file (O_TMPFILE) only
  kRead,        // read and pread
  kWrite,       // write and pwrite
  kShortWrite,  // a write stores half its bytes, the next write fails
  kFsync,
  kClose,
  kRename,
  kLink,
  kFchown,
  kFchmod,
  kFallocate,
  kSetxattr,
  kFlock,
  kOpendir,
  kReaddir,
  kFaccessat,
  kSpawn,
};

// Only calls of this kind under the scope are counted. With nth 3, a rule that is not persistent
// fails the third call alone, a persistent one the third and those after it; Written treats short
// writes apart.
struct FaultRule {
  FsOp op;
  int nth;
  int err;
  bool persistent;
  // Compared as plain text: "/x/lists" also covers "/x/lists-old", while "/x/lists/" covers only
  // what is inside that directory.
  std::string scope;  // a path prefix
};

// An override that can fail asks Hit about its path first. On a hit it reports the rule's error
// and, apart from Close and a short write, leaves the real file system alone; otherwise it passes
// the call on. The counts and the last error are kept without a lock, so concurrent calls would
// mix them up.
class FaultFs : public FileSystem {
 public:
  explicit FaultFs(std::vector<FaultRule> rules) : rules_(rules.begin(), rules.end()) {}

  // Whether any rule failed a call.
  bool fired() const {
    for (const Rule& r : rules_) {
      if (r.fired) return true;
    }
    return false;
  }
  // Whether the rule at `index` failed a call.
  bool fired(size_t index) const { return rules_[index].fired; }

  int Open(const std::string& p, int flags, mode_t m) override {
    // An unnamed file is made inside the directory it names.
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    // With the slash added, the scope "/x/lists/" covers an O_TMPFILE open of "/x/lists" itself.
    if (Creates(flags) && Hit(CreateOp(flags), unnamed ? p + "/" : p)) return Fail();
    return Track(FileSystem::Open(p, flags, m), p);
  }
  int Openat(int dirfd, const std::string& name, int flags, mode_t m) override {
    const std::string p = At(dirfd, name);
    if (Creates(flags) && Hit(CreateOp(flags), p)) return Fail();
    return Track(FileSystem::Openat(dirfd, name, flags, m), p);
  }
  ssize_t Read(int fd, void* b, size_t n) override {
    if (Hit(FsOp::kRead, PathOf(fd))) return Fail();
    return FileSystem::Read(fd, b, n);
  }
  ssize_t Pread(int fd, void* b, size_t n, off_t off) override {
    if (Hit(FsOp::kRead, PathOf(fd))) return Fail();
    return FileSystem::Pread(fd, b, n, off);
  }
  ssize_t Write(int fd, const void* b, size_t n) override {
    return Written(fd, n, [&](size_t k) { return FileSystem::Write(fd, b, k); });
  }
  ssize_t Pwrite(int fd, const void* b, size_t n, off_t off) override {
    return Written(fd, n, [&](size_t k) { return FileSystem::Pwrite(fd, b, k, off); });
  }
  int Fsync(int fd) override {
    if (Hit(FsOp::kFsync, PathOf(fd))) return Fail();
    return FileSystem::Fsync(fd);
  }
  int Close(int fd) override {
    // The path must be looked up before its entry is erased. The real close runs even when a
    // failure is reported, so no descriptor leaks, and Fail comes last because the real close may
    // change errno.
    const bool fail = Hit(FsOp::kClose, PathOf(fd));
    paths_.erase(fd);
    int rc = FileSystem::Close(fd);
    return fail ? Fail() : rc;
  }
  int Fchown(int fd, uid_t u, gid_t g) override {
    if (Hit(FsOp::kFchown, PathOf(fd))) return Fail();
    return FileSystem::Fchown(fd, u, g);
  }
  int Fchmod(int fd, mode_t m) override {
    if (Hit(FsOp::kFchmod, PathOf(fd))) return Fail();
    return FileSystem::Fchmod(fd, m);
  }
  int Fallocate(int fd, int mode, off_t off, off_t len) override {
    if (Hit(FsOp::kFallocate, PathOf(fd))) return Error();
    return FileSystem::Fallocate(fd, mode, off, len);
  }
  int Fsetxattr(int fd, const std::string& name, const std::string& value) override {
    if (Hit(FsOp::kSetxattr, PathOf(fd))) return Fail();
    return FileSystem::Fsetxattr(fd, name, value);
  }
  int Flock(int fd, int op) override {
    if (Hit(FsOp::kFlock, PathOf(fd))) return Fail();
    return FileSystem::Flock(fd, op);
  }
  int Rename(const std::string& a, const std::string& b) override {
    if (Hit(FsOp::kRename, a) || Hit(FsOp::kRename, b)) return Fail();
    return FileSystem::Rename(a, b);
  }
  int Renameat(int fd1, const std::string& a, int fd2, const std::string& b) override {
    // Judged by the new name alone; the old one may lie in any scope.
    if (Hit(FsOp::kRename, At(fd2, b))) return Fail();
    return FileSystem::Renameat(fd1, a, fd2, b);
  }
  int Renameat2(int fd1, const std::string& a, int fd2, const std::string& b,
                unsigned flags) override {
    if (Hit(FsOp::kRename, At(fd2, b))) return Fail();
    return FileSystem::Renameat2(fd1, a, fd2, b, flags);
  }
  int Linkat(int fd1, const std::string& a, int fd2, const std::string& b, int flags) override {
    if (Hit(FsOp::kLink, At(fd2, b))) return Fail();
    return FileSystem::Linkat(fd1, a, fd2, b, flags);
  }
  DIR* Opendir(const std::string& p) override {
    if (Hit(FsOp::kOpendir, p)) {
      Fail();
      return nullptr;
    }
    DIR* d = FileSystem::Opendir(p);
    if (d != nullptr) dirs_[d] = p;
    return d;
  }
  struct dirent* Readdir(DIR* d) override {
    if (Hit(FsOp::kReaddir, dirs_[d])) {
      // Readdir returns null at the end of a directory too; the errno that Fail sets tells the two
      // apart.
      Fail();
      return nullptr;
    }
    return FileSystem::Readdir(d);
  }
  int Closedir(DIR* d) override {
    // Erased before the real close, after which the same pointer may be given to another stream.
    dirs_.erase(d);
    return FileSystem::Closedir(d);
  }
  int Faccessat(int dirfd, const std::string& p, int mode, int flags) override {
    if (Hit(FsOp::kFaccessat, p)) return Fail();
    return FileSystem::Faccessat(dirfd, p, mode, flags);
  }
  int Spawn(pid_t* pid, const std::string& p, const posix_spawn_file_actions_t* a,
            const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) override {
    for (Rule& r : rules_) {
      // As with posix_spawn, the error number is the return value, and errno is not set.
      if (Hit(r, FsOp::kSpawn, p)) return r.err;
    }
    return FileSystem::Spawn(pid, p, a, attr, argv, envp);
  }

 private:
  // A rule with its progress, which starts at zero for each FaultFs even when the same rules are
  // used again.
  struct Rule : FaultRule {
    Rule(const FaultRule& r) : FaultRule(r) {}  // NOLINT: a plain widening
    int calls = 0;
    bool fired = false;
    bool fail_next_write = false;
  };

  static bool Creates(int flags) {
    // O_TMPFILE shares a bit with O_DIRECTORY on Linux, so all its bits are compared; otherwise a
    // plain open of a directory would count as a creation.
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  }
  static FsOp CreateOp(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE ? FsOp::kTmpfile : FsOp::kCreate;
  }

  std::string At(int dirfd, const std::string& name) const {
    // As for openat, an absolute name ignores the descriptor.
    if (!name.empty() && name[0] == '/') return name;
    return PathOf(dirfd) + "/" + name;
  }
  std::string PathOf(int fd) const {
    auto it = paths_.find(fd);
    return it != paths_.end() ? it->second : "";
  }
  int Track(int fd, const std::string& p) {
    // A failed open records nothing; a reused descriptor number takes its new path.
    if (fd >= 0) paths_[fd] = p;
    return fd;
  }

  static bool InScope(const Rule& r, const std::string& p) {
    // An empty path means a descriptor that was not opened here; it fails no call, even under an
    // empty scope.
    return !p.empty() && p.compare(0, r.scope.size(), r.scope) == 0;
  }
  // Counts the call for one rule and says whether it must fail. The match widens one way only: an
  // unnamed file counts for kCreate, but a named one does not count for kTmpfile.
  bool Hit(Rule& r, FsOp op, const std::string& p) {
    // An unnamed file is made by a creating open as well.
    const bool matches = r.op == op || (r.op == FsOp::kCreate && op == FsOp::kTmpfile);
    if (!matches || !InScope(r, p)) return false;
    ++r.calls;
    const bool hit = r.persistent ? r.calls >= r.nth : r.calls == r.nth;
    r.fired = r.fired || hit;
    if (hit) last_err_ = r.err;
    return hit;
  }
  bool Hit(FsOp op, const std::string& p) {
    for (Rule& r : rules_) {
      // The first rule that hits ends the search, so the rules after it do not count this call.
      // Their order therefore matters when scopes overlap.
      if (Hit(r, op, p)) return true;
    }
    return false;
  }
  // Valid only after a Hit that returned true, which left its error in last_err_.
  int Fail() const {
    errno = last_err_;
    return -1;
  }
  // The bare number, which Fallocate returns in place of -1 and errno.
  int Error() const { return last_err_; }

  // Shared by Write and Pwrite; `call` does the real write of as many bytes as it is given.
  // Short-write rules go first, and a write they handle is not counted by the kWrite rules.
  template <typename Call>
  ssize_t Written(int fd, size_t n, Call call) {
    const std::string p = PathOf(fd);
    for (Rule& r : rules_) {
      if (r.op != FsOp::kShortWrite || !InScope(r, p)) continue;
      if (r.fail_next_write) {
        // A persistent rule keeps the flag, so after one short write each later write in its scope
        // fails; otherwise just one does.
        r.fail_next_write = r.persistent;
        errno = r.err;
        return -1;
      }
      if (Hit(r, FsOp::kShortWrite, p)) {
        r.fail_next_write = true;
        // A write of 10 bytes stores 5 and returns 5, so the caller must write the rest, and that
        // write fails. A single byte is written whole, since half of it would be 0.
        return call(n > 1 ? n / 2 : n);
      }
    }
    if (Hit(FsOp::kWrite, p)) return Fail();
    return call(n);
  }

  std::vector<Rule> rules_;
  // The path each open descriptor was opened with, kept from Track until Close.
  std::map<int, std::string> paths_;
  std::map<DIR*, std::string> dirs_;
  int last_err_ = 0;
};

}  // namespace lorvex::cli::testing

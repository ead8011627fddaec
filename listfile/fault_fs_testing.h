// A file system for tests that fails chosen operations.
//
// Each rule fails the n-th call (counting from 1) of one kind of operation on
// paths under a scope, once or from then on. Descriptors, directory
// descriptors included, are traced back to the path they were opened with,
// so that a call through a descriptor is judged by that path.
//
// In its power-loss mode (CutPowerAt) it also remembers what a power cut
// would leave of the files and directories under a scope: a file's content
// as of its last fsync (its content when first seen, for a file that was
// there before), and a directory's names as of its last fsync. The power
// goes out before the n-th change under the scope; from then on every
// change fails without effect. Reboot then puts the files and directories
// back as the disk would hold them.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "listfile/fs.h"

namespace lorvex::listfile::testing {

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

struct FaultRule {
  FsOp op;
  int nth;
  int err;
  bool persistent;
  std::string scope;  // a path prefix
};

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

  // Cuts the power right before the `nth` change (counting from 1) of a
  // file or directory under `scope`.
  void CutPowerAt(int nth, const std::string& scope) {
    cut_at_ = nth;
    power_scope_ = scope;
  }
  // Whether the power went out.
  bool power_cut() const { return power_out_; }

  // Puts every file and directory seen under the scope back as the disk
  // holds it after the cut: each directory with the names it had at its
  // last fsync, each file with its content as of its last fsync.
  void Reboot() {
    std::set<ino_t> placed;
    for (const auto& [dir, names] : durable_names_) {
      for (const std::string& name : Listing(dir)) ::unlink((dir + "/" + name).c_str());
      std::map<ino_t, std::string> first_name;
      for (const auto& [name, ino] : names) {
        const std::string path = dir + "/" + name;
        auto linked = first_name.find(ino);
        if (linked != first_name.end()) {
          (void)::link(linked->second.c_str(), path.c_str());
          continue;
        }
        WriteWhole(path, durable_content_[ino]);
        first_name[ino] = path;
        placed.insert(ino);
      }
    }
    // Files whose directory never changed keep their names.
    for (const auto& [ino, path] : seen_at_) {
      if (placed.count(ino) == 0 && durable_names_.count(DirOf(path)) == 0) {
        WriteWhole(path, durable_content_[ino]);
      }
    }
  }

  int Open(const std::string& p, int flags, mode_t m) override {
    // An unnamed file is made inside the directory it names.
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    if (Creates(flags) && Hit(CreateOp(flags), unnamed ? p + "/" : p)) return Fail();
    if (Creates(flags) && PowerOut(unnamed ? p + "/." : p, true)) return Fail();
    return Seen(Track(FileSystem::Open(p, flags, m), p), p, flags);
  }
  int Openat(int dirfd, const std::string& name, int flags, mode_t m) override {
    const std::string p = At(dirfd, name);
    if (Creates(flags) && Hit(CreateOp(flags), p)) return Fail();
    if (Creates(flags) && PowerOut(p, true)) return Fail();
    return Seen(Track(FileSystem::Openat(dirfd, name, flags, m), p), p, flags);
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
    if (PowerOut(PathOf(fd), false)) return Fail();
    int rc = FileSystem::Fsync(fd);
    if (rc == 0) Synced(fd);
    return rc;
  }
  int Ftruncate(int fd, off_t length) override {
    if (PowerOut(PathOf(fd), false)) return Fail();
    return FileSystem::Ftruncate(fd, length);
  }
  int Unlink(const std::string& p) override {
    if (PowerOut(p, true)) return Fail();
    return FileSystem::Unlink(p);
  }
  int Unlinkat(int dirfd, const std::string& name, int flags) override {
    if (PowerOut(At(dirfd, name), true)) return Fail();
    return FileSystem::Unlinkat(dirfd, name, flags);
  }
  int Close(int fd) override {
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
    if (PowerOut(PathOf(fd), false)) return EIO;
    return FileSystem::Fallocate(fd, mode, off, len);
  }
  int Fsetxattr(int fd, const std::string& name, const std::string& value) override {
    if (Hit(FsOp::kSetxattr, PathOf(fd))) return Fail();
    if (PowerOut(PathOf(fd), false)) return Fail();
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
    if (Hit(FsOp::kRename, At(fd2, b))) return Fail();
    if (PowerOut(At(fd1, a), true) || PowerOut(At(fd2, b), true, false)) return Fail();
    return FileSystem::Renameat(fd1, a, fd2, b);
  }
  int Renameat2(int fd1, const std::string& a, int fd2, const std::string& b,
                unsigned flags) override {
    if (Hit(FsOp::kRename, At(fd2, b))) return Fail();
    if (PowerOut(At(fd1, a), true) || PowerOut(At(fd2, b), true, false)) return Fail();
    return FileSystem::Renameat2(fd1, a, fd2, b, flags);
  }
  int Linkat(int fd1, const std::string& a, int fd2, const std::string& b, int flags) override {
    if (Hit(FsOp::kLink, At(fd2, b))) return Fail();
    if (PowerOut(At(fd2, b), true)) return Fail();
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
      Fail();
      return nullptr;
    }
    return FileSystem::Readdir(d);
  }
  int Closedir(DIR* d) override {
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
      if (Hit(r, FsOp::kSpawn, p)) return r.err;
    }
    return FileSystem::Spawn(pid, p, a, attr, argv, envp);
  }

 private:
  struct Rule : FaultRule {
    Rule(const FaultRule& r) : FaultRule(r) {}  // NOLINT: a plain widening
    int calls = 0;
    bool fired = false;
    bool fail_next_write = false;
  };

  static bool Creates(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  }
  static FsOp CreateOp(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE ? FsOp::kTmpfile : FsOp::kCreate;
  }

  std::string At(int dirfd, const std::string& name) const {
    if (!name.empty() && name[0] == '/') return name;
    return PathOf(dirfd) + "/" + name;
  }
  std::string PathOf(int fd) const {
    auto it = paths_.find(fd);
    return it != paths_.end() ? it->second : "";
  }
  int Track(int fd, const std::string& p) {
    if (fd >= 0) paths_[fd] = p;
    return fd;
  }

  static bool InScope(const Rule& r, const std::string& p) {
    return !p.empty() && p.compare(0, r.scope.size(), r.scope) == 0;
  }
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
      if (Hit(r, op, p)) return true;
    }
    return false;
  }
  int Fail() const {
    errno = last_err_;
    return -1;
  }
  int Error() const { return last_err_; }

  template <typename Call>
  ssize_t Written(int fd, size_t n, Call call) {
    const std::string p = PathOf(fd);
    if (PowerOut(p, false)) return Fail();
    for (Rule& r : rules_) {
      if (r.op != FsOp::kShortWrite || !InScope(r, p)) continue;
      if (r.fail_next_write) {
        r.fail_next_write = r.persistent;
        errno = r.err;
        return -1;
      }
      if (Hit(r, FsOp::kShortWrite, p)) {
        r.fail_next_write = true;
        return call(n > 1 ? n / 2 : n);
      }
    }
    if (Hit(FsOp::kWrite, p)) return Fail();
    return call(n);
  }

  static std::string DirOf(const std::string& p) {
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
  }
  static std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && e->d_type != DT_DIR) names.push_back(n);
      }
      ::closedir(d);
    }
    return names;
  }
  // Read through the descriptor itself: another open of the file would
  // break a lease the rewrite holds on it.
  static std::string ContentOf(int fd) {
    std::string out;
    char buf[1 << 16];
    for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()))) > 0;) {
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  static std::string ContentAt(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "";
    std::string out = ContentOf(fd);
    ::close(fd);
    return out;
  }
  static void WriteWhole(const std::string& path, const std::string& content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    for (size_t done = 0; done < content.size();) {
      ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }
  bool InPowerScope(const std::string& p) const {
    return cut_at_ > 0 && !p.empty() && p.compare(0, power_scope_.size(), power_scope_) == 0;
  }
  // The names of `dir` and the content of its files as the disk holds them
  // before this run changes anything there.
  void SnapshotDir(const std::string& dir) {
    if (durable_names_.count(dir) != 0) return;
    std::map<std::string, ino_t>& names = durable_names_[dir];
    for (const std::string& name : Listing(dir)) {
      struct stat st;
      const std::string path = dir + "/" + name;
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      names[name] = st.st_ino;
      if (durable_content_.count(st.st_ino) == 0) durable_content_[st.st_ino] = ContentAt(path);
      seen_at_.emplace(st.st_ino, path);
    }
  }
  // Counts a change of `p` (of its directory's names when `names`); true
  // when the power is out and the change must fail.
  bool PowerOut(const std::string& p, bool names, bool count = true) {
    if (!InPowerScope(p)) return false;
    if (power_out_) {
      errno = EIO;
      last_err_ = EIO;
      return true;
    }
    if (names) SnapshotDir(DirOf(p));
    if (count && ++changes_ >= cut_at_) {
      power_out_ = true;
      errno = EIO;
      last_err_ = EIO;
      return true;
    }
    return false;
  }
  // Records the content a file had when it was first opened.
  int Seen(int fd, const std::string& p, int flags) {
    struct stat st;
    if (fd < 0 || !InPowerScope(p) || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fd;
    if (durable_content_.count(st.st_ino) == 0) {
      // A new file holds nothing on the disk until it is flushed.
      const bool fresh = (flags & O_TMPFILE) == O_TMPFILE || (flags & O_EXCL) != 0;
      durable_content_[st.st_ino] = fresh ? "" : ContentOf(fd);
    }
    if ((flags & O_TMPFILE) != O_TMPFILE) seen_at_.emplace(st.st_ino, p);
    return fd;
  }
  void Synced(int fd) {
    const std::string p = PathOf(fd);
    struct stat st;
    if (!InPowerScope(p) || power_out_ || ::fstat(fd, &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      durable_names_.erase(p);
      SnapshotDir(p);
    } else if (S_ISREG(st.st_mode)) {
      durable_content_[st.st_ino] = ContentOf(fd);
    }
  }

  std::vector<Rule> rules_;
  std::map<int, std::string> paths_;
  std::map<DIR*, std::string> dirs_;
  int last_err_ = 0;
  // The power-loss mode.
  int cut_at_ = 0;
  std::string power_scope_;
  int changes_ = 0;
  bool power_out_ = false;
  std::map<ino_t, std::string> durable_content_;
  std::map<std::string, std::map<std::string, ino_t>> durable_names_;
  std::multimap<ino_t, std::string> seen_at_;
};

}  // namespace lorvex::listfile::testing

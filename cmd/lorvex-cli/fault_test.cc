// Fault injection: every command that rewrites a list file (the display's
// refresh, the merge, the edit's write-back) is run with one file operation
// failing at its n-th call, once or from then on, for n = 1, 2, 3, ... until
// the command no longer reaches that call. Whatever fails, the error names
// the operation and the path, and the list file holds either its former
// content or, when the command got past the fault, the new one: never
// anything in between. Its permission bits stay, and no temporary file is
// left beside it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "cmd/lorvex-cli/display.h"
#include "cmd/lorvex-cli/edit.h"
#include "cmd/lorvex-cli/files.h"
#include "cmd/lorvex-cli/fs.h"
#include "cmd/lorvex-cli/merge.h"
#include "cmd/lorvex-cli/output.h"

namespace lorvex::cli {
namespace {

// Fails the n-th call (counting from 1) of one operation on paths under
// `scope`, once or persistently. Descriptors are traced back to the path
// they were opened with.
class FaultFs : public FileSystem {
 public:
  enum Op {
    kCreate,      // an open that may create a file (the temporary one)
    kWrite,       // a write fails
    kShortWrite,  // a write stores half its bytes, the next write fails
    kFsync,
    kClose,
    kRename,
    kRead,
  };
  FaultFs(Op op, int nth, int err, bool persistent, std::string scope)
      : op_(op), nth_(nth), err_(err), persistent_(persistent), scope_(std::move(scope)) {}

  bool fired() const { return fired_; }

  int Open(const std::string& p, int flags, mode_t m) override {
    if ((flags & O_CREAT) != 0 && InScope(p) && Hit(kCreate)) return Fail();
    int fd = FileSystem::Open(p, flags, m);
    if (fd >= 0) paths_[fd] = p;
    return fd;
  }
  ssize_t Read(int fd, void* b, size_t n) override {
    if (InScope(fd) && Hit(kRead)) return Fail();
    return FileSystem::Read(fd, b, n);
  }
  ssize_t Write(int fd, const void* b, size_t n) override {
    if (!InScope(fd)) return FileSystem::Write(fd, b, n);
    if (op_ == kShortWrite) {
      if (fail_next_write_) {
        fail_next_write_ = persistent_;
        errno = ENOSPC;
        return -1;
      }
      if (Hit(kShortWrite)) {
        fail_next_write_ = true;
        return FileSystem::Write(fd, b, n > 1 ? n / 2 : n);
      }
      return FileSystem::Write(fd, b, n);
    }
    if (Hit(kWrite)) return Fail();
    return FileSystem::Write(fd, b, n);
  }
  int Fsync(int fd) override {
    if (InScope(fd) && Hit(kFsync)) return Fail();
    return FileSystem::Fsync(fd);
  }
  int Close(int fd) override {
    const bool fail = InScope(fd) && Hit(kClose);
    paths_.erase(fd);
    int rc = FileSystem::Close(fd);
    return fail ? Fail() : rc;
  }
  int Rename(const std::string& a, const std::string& b) override {
    if ((InScope(a) || InScope(b)) && Hit(kRename)) return Fail();
    return FileSystem::Rename(a, b);
  }

 private:
  bool InScope(const std::string& p) const { return p.compare(0, scope_.size(), scope_) == 0; }
  bool InScope(int fd) const {
    auto it = paths_.find(fd);
    return it != paths_.end() && InScope(it->second);
  }
  bool Hit(Op op) {
    if (op != op_) return false;
    ++calls_;
    const bool hit = persistent_ ? calls_ >= nth_ : calls_ == nth_;
    fired_ = fired_ || hit;
    return hit;
  }
  int Fail() {
    errno = err_;
    return -1;
  }

  Op op_;
  int nth_, err_;
  bool persistent_;
  std::string scope_;
  int calls_ = 0;
  bool fired_ = false;
  bool fail_next_write_ = false;
  std::map<int, std::string> paths_;
};

struct Fault {
  const char* name;
  FaultFs::Op op;
  int err;
  const char* verb;  // the operation the error names
};

const Fault kFaults[] = {
    {"create ENOSPC", FaultFs::kCreate, ENOSPC, "open"},
    {"create EACCES", FaultFs::kCreate, EACCES, "open"},
    {"write ENOSPC", FaultFs::kWrite, ENOSPC, "write"},
    {"write EIO", FaultFs::kWrite, EIO, "write"},
    {"short write then ENOSPC", FaultFs::kShortWrite, ENOSPC, "write"},
    {"fsync EIO", FaultFs::kFsync, EIO, "sync"},
    {"close EIO", FaultFs::kClose, EIO, "close"},
    {"rename EXDEV", FaultFs::kRename, EXDEV, "rename"},
    {"read EIO", FaultFs::kRead, EIO, "read"},
};

// The list file: a comment and one due scheduled item, so that any rewrite
// changes its bytes. Every scheduled and done item has its timestamp, so
// that the rewritten text does not depend on the time of writing.
const char kList[] =
    "# kept only until the first rewrite\n"
    "todo:\n"
    "- open item\n"
    "scheduled:\n"
    "- todo: due now\n"
    "  schedule: \"0\"\n"
    "  ts: Sat Mar  5 09:07:03 UTC 2022\n"
    "- todo: later\n"
    "  schedule: 2999-01-01\n"
    "  ts: Sat Mar  5 09:07:03 UTC 2022\n"
    "done:\n"
    "- todo: finished\n"
    "  ts: Sat Mar  5 09:07:03 UTC 2022\n";

const char kMergeIn[] =
    "todo:\n- merged item\ndone:\n- todo: also done\n  ts: Sun Mar  6 10:00:00 UTC 2022\n";

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lorvex-fault-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* d : {"/lists", "/tmp", "/in", "/bin"}) {
      ASSERT_EQ(mkdir((root_ + d).c_str(), 0755), 0);
    }
    list_ = root_ + "/lists/list.yaml";
    SaveEnv("TMPDIR", &old_tmpdir_);
    SaveEnv("PATH", &old_path_);
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    setenv("TZ", "UTC", 1);
    // The stand-in editor changes nothing and exits 0.
    const std::string vim = root_ + "/bin/vim";
    std::ofstream(vim) << "#!/bin/sh\nexit 0\n";
    ASSERT_EQ(chmod(vim.c_str(), 0755), 0);
    std::ofstream(root_ + "/in/merge.yaml") << kMergeIn;
  }
  void TearDown() override {
    SetFileSystem(nullptr);
    RestoreEnv("TMPDIR", old_tmpdir_);
    RestoreEnv("PATH", old_path_);
    ASSERT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0);
  }

  static void SaveEnv(const char* name, std::optional<std::string>* out) {
    const char* v = std::getenv(name);
    if (v != nullptr) *out = v;
  }
  static void RestoreEnv(const char* name, const std::optional<std::string>& v) {
    if (v) {
      setenv(name, v->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  void WriteList() {
    std::ofstream(list_, std::ios::trunc) << kList;
    ASSERT_EQ(chmod(list_.c_str(), 0640), 0);
  }
  std::string ReadList() const {
    std::ifstream in(list_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  mode_t ListMode() const {
    struct stat st;
    EXPECT_EQ(stat(list_.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  std::vector<std::string> ListsEntries() const {
    std::vector<std::string> names;
    DIR* d = opendir((root_ + "/lists").c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs `command` without faults to learn the new content, then with every
  // fault of kFaults at every call it reaches, counting the calls on paths
  // under `scope`.
  void RunWithFaults(const std::function<Error()>& command, const std::string& scope) {
    WriteList();
    Error clean = command();
    ASSERT_TRUE(clean.ok()) << clean.text();
    const std::string fresh = ReadList();
    ASSERT_NE(fresh, kList);

    int fired_runs = 0;
    for (const Fault& f : kFaults) {
      for (bool persistent : {false, true}) {
        for (int n = 1;; ++n) {
          ASSERT_LT(n, 200) << f.name << ": the command never stops reaching the fault";
          const std::string what = std::string(f.name) + (persistent ? " persistent" : " once") +
                                   " at call " + std::to_string(n);
          WriteList();
          FaultFs fs(f.op, n, f.err, persistent, scope);
          SetFileSystem(&fs);
          Error e = command();
          SetFileSystem(nullptr);
          if (!fs.fired()) {
            EXPECT_TRUE(e.ok()) << what << ": " << e.text();
            EXPECT_EQ(ReadList(), fresh) << what;
            break;
          }
          ++fired_runs;
          if (e.ok()) {
            // The command went past a failure it may ignore (flushing the
            // directory) or work around; then the new content is whole.
            EXPECT_EQ(ReadList(), fresh) << what;
          } else {
            EXPECT_NE(e.text().find(std::string(f.verb) + " " + root_ + "/"), std::string::npos)
                << what << ": " << e.text();
            const std::string reason = ": " + ErrnoText(f.err);
            EXPECT_TRUE(e.text().size() >= reason.size() &&
                        e.text().compare(e.text().size() - reason.size(), reason.size(), reason) ==
                            0)
                << what << ": " << e.text();
            EXPECT_EQ(ReadList(), kList) << what << ": " << e.text();
          }
          EXPECT_EQ(ListMode(), 0640u) << what;
          EXPECT_EQ(ListsEntries(), std::vector<std::string>{"list.yaml"}) << what;
        }
      }
    }
    EXPECT_GT(fired_runs, 0);
  }

  std::string root_, list_;
  std::optional<std::string> old_tmpdir_, old_path_;
};

TEST_F(FaultTest, DisplayRefresh) {
  RunWithFaults(
      [&] {
        DiscardOutput out;
        return dump(false, out, {list_}, {""}, "", "todo");
      },
      root_ + "/");
}

TEST_F(FaultTest, Merge) {
  RunWithFaults([&] { return merge(false, list_, root_ + "/in/merge.yaml"); }, root_ + "/");
}

TEST_F(FaultTest, EditWriteBack) {
  setenv("PATH", (root_ + "/bin").c_str(), 1);
  // Only the calls on the list's own directory count: the editing copies
  // are not the part under test.
  RunWithFaults([&] { return edit(false, {list_}); }, root_ + "/lists/");
}

}  // namespace
}  // namespace lorvex::cli

#include "cmd/lorvex-cli/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cmd/lorvex-cli/config.h"
#include "cmd/lorvex-cli/fs.h"

namespace lorvex::cli {
namespace {

TEST(CleanPath, Lexical) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"./lists/", "lists"},
      {"a//b", "a/b"},
      {"a/./b/", "a/b"},
      {"a/../b", "b"},
      {"../a/..", ".."},
      {"/..", "/"},
      {"/a/b/../../..", "/"},
      {"./root.yaml", "root.yaml"},
      {"a/b/../../../c", "../c"},
      {"//x", "/x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

TEST(BaseName, LastElement) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {"/", "/"},
      {"///", "/"},
      {"a/b", "b"},
      {"a/b/", "b"},
      {"-", "-"},
      {"d/root.yaml", "root.yaml"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(BaseName(in), want) << in;
}

TEST(SplitTags, KeepsSpacesAndEmptyPieces) {
  EXPECT_EQ(SplitTags(""), std::vector<std::string>{""});
  EXPECT_EQ(SplitTags("a, b"), (std::vector<std::string>{"a", " b"}));
  EXPECT_EQ(SplitTags(",a,"), (std::vector<std::string>{"", "a", ""}));
}

TEST(TempNames, NoDoubledSlash) {
  EXPECT_EQ(JoinTemp("/tmp", "x"), "/tmp/x");
  EXPECT_EQ(JoinTemp("/tmp/", "x"), "/tmp/x");
}

// A scratch directory removed after each test.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lorvex-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& content, mode_t mode = 0644) {
    std::ofstream(Path(name)) << content;
    ASSERT_EQ(chmod(Path(name).c_str(), mode), 0);
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  mode_t Mode(const std::string& name) const {
    struct stat st;
    EXPECT_EQ(stat(Path(name).c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  std::string dir_;
};

using ListDir = ScratchDir;

TEST_F(ListDir, RootFirstThenByteOrderSkippingDirectories) {
  for (const char* n : {"b.yaml", "B.yaml", ".hidden", "root.yaml", "a"}) Write(n, "");
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub", Path("link").c_str()), 0);
  std::vector<std::string> paths;
  ASSERT_TRUE(listDir(dir_ + "/./", &paths).ok());
  const std::vector<std::string> want = {Path("root.yaml"), Path(".hidden"), Path("B.yaml"),
                                         Path("a"),         Path("b.yaml"),  Path("link")};
  EXPECT_EQ(paths, want);
  Error e = listDir(Path("missing"), &paths);
  EXPECT_EQ(e.text(), "open " + Path("missing") + ": no such file or directory");
}

// Fails the n-th call of one operation (counting from 1), once or from then on.
class FailingFs : public FileSystem {
 public:
  enum Op { kOpen, kWrite, kShortWrite, kFsync, kClose, kRename, kFchmod };
  FailingFs(Op op, int nth, int err, bool persistent)
      : op_(op), nth_(nth), err_(err), persistent_(persistent) {}
  int Open(const std::string& p, int f, mode_t m) override {
    return Fail(kOpen) ? -1 : FileSystem::Open(p, f, m);
  }
  ssize_t Write(int fd, const void* b, size_t n) override {
    if (op_ == kShortWrite && Count(kShortWrite) && n > 1) return FileSystem::Write(fd, b, n / 2);
    return Fail(kWrite) ? -1 : FileSystem::Write(fd, b, n);
  }
  int Fsync(int fd) override { return Fail(kFsync) ? -1 : FileSystem::Fsync(fd); }
  int Close(int fd) override {
    if (Fail(kClose)) {
      FileSystem::Close(fd);
      return -1;
    }
    return FileSystem::Close(fd);
  }
  int Rename(const std::string& a, const std::string& b) override {
    return Fail(kRename) ? -1 : FileSystem::Rename(a, b);
  }
  int Fchmod(int fd, mode_t m) override { return Fail(kFchmod) ? -1 : FileSystem::Fchmod(fd, m); }

 private:
  bool Count(Op op) {
    if (op != op_) return false;
    ++calls_;
    return persistent_ ? calls_ >= nth_ : calls_ == nth_;
  }
  bool Fail(Op op) {
    if (!Count(op)) return false;
    errno = err_;
    return true;
  }
  Op op_;
  int nth_, err_;
  bool persistent_;
  int calls_ = 0;
};

using RewriteFileTest = ScratchDir;

TEST_F(RewriteFileTest, KeepsModeAndLeavesNoTemporaryFile) {
  Write("list.yaml", "old\n", 0640);
  ASSERT_TRUE(RewriteFile(Path("list.yaml"), "new\n").ok());
  EXPECT_EQ(Read("list.yaml"), "new\n");
  EXPECT_EQ(Mode("list.yaml"), 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"list.yaml"});
}

TEST_F(RewriteFileTest, NewFileGetsUmaskedMode) {
  ASSERT_TRUE(RewriteFile(Path("new.yaml"), "x\n").ok());
  EXPECT_EQ(Mode("new.yaml"), 0777u & ~Umask());
}

TEST_F(RewriteFileTest, SymlinkStaysALink) {
  Write("real.yaml", "old\n", 0600);
  ASSERT_EQ(symlink("real.yaml", Path("link.yaml").c_str()), 0);
  ASSERT_TRUE(RewriteFile(Path("link.yaml"), "new\n").ok());
  struct stat st;
  ASSERT_EQ(lstat(Path("link.yaml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read("real.yaml"), "new\n");
  EXPECT_EQ(Mode("real.yaml"), 0600u);
}

TEST_F(RewriteFileTest, DirectoryIsRefused) {
  ASSERT_EQ(mkdir(Path("d").c_str(), 0755), 0);
  EXPECT_EQ(RewriteFile(Path("d"), "x").text(), "open " + Path("d") + ": is a directory");
}

TEST_F(RewriteFileTest, EveryFailureLeavesTheFormerContentWhole) {
  struct Case {
    const char* name;
    FailingFs::Op op;
    int nth;
    int err;
    bool persistent;
    std::string want;  // error text with PATH for the list file's path
  };
  const Case cases[] = {
      {"probe open", FailingFs::kOpen, 1, EACCES, false, "open PATH: permission denied"},
      {"write ENOSPC", FailingFs::kWrite, 1, ENOSPC, false, "write PATH: no space left on device"},
      {"write EIO later", FailingFs::kWrite, 1, EIO, true, "write PATH: input/output error"},
      {"short writes then ENOSPC", FailingFs::kShortWrite, 1, 0, true, ""},
      {"fsync", FailingFs::kFsync, 1, EIO, false, "sync PATH: input/output error"},
      {"close", FailingFs::kClose, 2, EIO, false, "close PATH: input/output error"},
      {"chmod", FailingFs::kFchmod, 1, EPERM, false, "chmod PATH: operation not permitted"},
      {"rename", FailingFs::kRename, 1, EXDEV, false, ""},
  };
  const std::string old(100000, 'o');
  const std::string fresh(200000, 'n');
  for (const Case& c : cases) {
    Write("list.yaml", old, 0640);
    FailingFs fs(c.op, c.nth, c.err, c.persistent);
    FileSystem* previous = SetFileSystem(&fs);
    Error e = RewriteFile(Path("list.yaml"), fresh);
    SetFileSystem(previous);
    if (c.op == FailingFs::kShortWrite) {
      // Short writes are resumed, so the rewrite succeeds.
      EXPECT_TRUE(e.ok()) << c.name << ": " << e.text();
      EXPECT_EQ(Read("list.yaml"), fresh) << c.name;
      continue;
    }
    ASSERT_FALSE(e.ok()) << c.name;
    if (!c.want.empty()) {
      std::string want = c.want;
      want.replace(want.find("PATH"), 4, Path("list.yaml"));
      EXPECT_EQ(e.text(), want) << c.name;
    } else {
      EXPECT_EQ(e.text().rfind("rename ", 0), 0u) << c.name << ": " << e.text();
    }
    EXPECT_EQ(Read("list.yaml"), old) << c.name;
    EXPECT_EQ(Mode("list.yaml"), 0640u) << c.name;
    EXPECT_EQ(Entries(), std::vector<std::string>{"list.yaml"}) << c.name;
  }
}

TEST_F(RewriteFileTest, FallsBackToInPlaceWhenNoTemporaryFileCanBeMade) {
  Write("list.yaml", "old\n", 0640);
  // The probe succeeds; creating the temporary file fails.
  FailingFs fs(FailingFs::kOpen, 2, EACCES, false);
  FileSystem* previous = SetFileSystem(&fs);
  Error e = RewriteFile(Path("list.yaml"), "new\n");
  SetFileSystem(previous);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(Read("list.yaml"), "new\n");
  EXPECT_EQ(Mode("list.yaml"), 0640u);
}

}  // namespace
}  // namespace lorvex::cli

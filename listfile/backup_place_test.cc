/*
 * Checks where KeepCopy and BackupDir put a copy of a list's former content, and what KeepCopy
 * reports when no place takes it. The fixture builds a scratch tree with a home and a lists
 * directory and points HOME into it, so the default state directory falls inside the tree. The
 * fallback is provoked by a FaultFs whose rules fail chosen calls under lists. Environment and
 * file system belong to the whole process, so TearDown puts both back.
 */
#include "listfile/backup_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "listfile/fault_fs_testing.h"
#include "listfile/files.h"
#include "listfile/fs.h"
#include "listfile/scratch_dir_testing.h"

namespace lorvex::listfile {
namespace {

using testing::FaultFs;
using testing::FsOp;

class BackupPlaceTest : public testing::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // Saved before HOME is overwritten. XDG_STATE_HOME is then unset, so a value from the
    // surrounding session cannot steer copies out of the scratch tree.
    Save("HOME", &old_home_);
    Save("XDG_STATE_HOME", &old_state_);
    setenv("HOME", Path("home").c_str(), 1);
    unsetenv("XDG_STATE_HOME");
    ASSERT_EQ(mkdir(Path("home").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("lists").c_str(), 0755), 0);
  }
  void TearDown() override {
    Restore("HOME", old_home_);
    Restore("XDG_STATE_HOME", old_state_);
    // A FaultFs is a local of the test body and already destroyed here, so the pointer to it must
    // go.
    SetFileSystem(nullptr);
    ScratchDir::TearDown();
  }
  // The leading "=" tells a variable set to nothing (saved as "=") from one not set (saved as "").
  // Restore skips that character.
  static void Save(const char* name, std::string* into) {
    const char* v = std::getenv(name);
    *into = v != nullptr ? std::string("=") + v : "";
  }
  static void Restore(const char* name, const std::string& saved) {
    if (saved.empty()) {
      unsetenv(name);
    } else {
      setenv(name, saved.c_str() + 1, 1);
    }
  }

  std::string old_home_, old_state_;
};

TEST_F(BackupPlaceTest, CopyLivesBesideAWritableListUnderAnAbsoluteName) {
  Write("lists/todo.yaml", "old\n");
  ASSERT_EQ(chdir(Path("lists").c_str()), 0);
  std::string path;
  Error e = KeepCopy("todo.yaml", "former\n", &path);
  // Leaves the scratch directory before the first check that can end the test, so the process does
  // not stay in a directory about to be removed.
  ASSERT_EQ(chdir("/"), 0);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_EQ(DirName(path), Path("lists"));
  EXPECT_TRUE(IsRewriteTempName(BaseName(path))) << path;
  EXPECT_EQ(Read("lists/" + BaseName(path)), "former\n");
  EXPECT_EQ(Mode("lists/" + BaseName(path)), 0600u);
}

TEST_F(BackupPlaceTest, ReadOnlyDirectorySendsTheCopyToTheStateDirectory) {
  Write("lists/todo.yaml", "old\n");
  // The list's directory is not writable for this process.
  FaultFs fs({{FsOp::kFaccessat, 1, EACCES, true, Path("lists")}});
  SetFileSystem(&fs);
  // The fault rule is persistent, so the list's directory is refused in each round. The first case
  // has to create the state directory; the next two find it there already.
  const struct {
    bool set;
    std::string xdg;
    std::string want;
  } cases[] = {
      {false, "", Path("home/.local/state/lorvex")},
      {true, "relative/state", Path("home/.local/state/lorvex")},  // not absolute: ignored
      {true, "", Path("home/.local/state/lorvex")},
      {true, Path("xdg"), Path("xdg/lorvex")},
  };
  for (const auto& c : cases) {
    if (c.set) {
      setenv("XDG_STATE_HOME", c.xdg.c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    const std::string& want = c.want;
    std::string dir;
    ASSERT_TRUE(BackupDir(Path("lists/todo.yaml"), &dir).ok());
    EXPECT_EQ(dir, want);
    // Path("") gives the scratch prefix, cut off here because Stat takes a name inside the tree.
    EXPECT_EQ(Stat(dir.substr(Path("").size())).st_mode & 07777, 0700u) << dir;
    std::string path;
    Error e = KeepCopy(Path("lists/todo.yaml"), "former\n", &path);
    ASSERT_TRUE(e.ok()) << e.text();
    EXPECT_EQ(DirName(path), want);
    EXPECT_EQ(Read(path.substr(Path("").size())), "former\n");
  }
}

// A kCreate rule fails O_TMPFILE opens too, so neither a named nor an unnamed file can be made
// under lists, while the access check still passes.
TEST_F(BackupPlaceTest, DirectoryThatRefusesTheFileSendsTheCopyToTheStateDirectory) {
  Write("lists/todo.yaml", "old\n");
  // Writable by its bits, yet the file system refuses new files.
  FaultFs fs({{FsOp::kCreate, 1, EROFS, true, Path("lists")}});
  SetFileSystem(&fs);
  std::string path;
  Error e = KeepCopy(Path("lists/todo.yaml"), "former\n", &path);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(DirName(path), Path("home/.local/state/lorvex"));
  EXPECT_EQ(Entries("lists"), std::vector<std::string>{"todo.yaml"});
}

TEST_F(BackupPlaceTest, NoPlaceAtAllIsAClearError) {
  Write("lists/todo.yaml", "old\n");
  FaultFs fs({{FsOp::kFaccessat, 1, EACCES, true, Path("lists")}});
  SetFileSystem(&fs);
  unsetenv("HOME");
  // A non-empty start value shows that a failure clears the path rather than leaving it alone.
  std::string path = "unchanged";
  EXPECT_EQ(KeepCopy(Path("lists/todo.yaml"), "former\n", &path).text(),
            "keep a copy of " + Path("lists/todo.yaml") +
                ": neither the list's directory nor a state directory can take it "
                "(HOME is not set)");
  EXPECT_EQ(path, "");
  EXPECT_EQ(Entries("lists"), std::vector<std::string>{"todo.yaml"});
}

}  // namespace
}  // namespace lorvex::listfile

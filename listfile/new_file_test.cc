/*
 * Tests when a NewFile's name appears and goes, which directory flush errors count, and how
 * content is compared. The tests work on real files in a scratch directory and put a FaultFs in
 * front of the file system where a call has to fail. Such a FaultFs is local to its loop pass, so
 * it is taken out again before the pass ends.
 */
#include "listfile/new_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "listfile/fault_fs_testing.h"
#include "listfile/files.h"
#include "listfile/fs.h"
#include "listfile/scratch_dir_testing.h"

namespace lorvex::listfile {
namespace {

using testing::FaultFs;
using testing::FaultRule;
using testing::FsOp;

class NewFileTest : public testing::ScratchDir {
 protected:
  void TearDown() override {
    // Taken out before the scratch directory is cleaned up, so that no injected fault reaches the
    // cleanup.
    SetFileSystem(nullptr);
    ScratchDir::TearDown();
  }
  // Makes a file holding `data`, named, and keeps it or not.
  Error MakeWhole(const std::string& data, bool keep, std::vector<std::string>* seen_before) {
    // Opened and closed outside MakeWholeIn, so that the NewFile there is destroyed, and its name
    // removed, while the descriptor is still valid.
    const int dirfd = Fs().Open(dir_, O_RDONLY | O_DIRECTORY, 0);
    Error e = MakeWholeIn(dirfd, data, keep, seen_before);
    (void)Fs().Close(dirfd);
    return e;
  }
  Error MakeWholeIn(int dirfd, const std::string& data, bool keep,
                    std::vector<std::string>* seen_before) {
    NewFile file;
    int n = 0;
    // Draws f1, then f2 and so on, which makes the resulting name predictable.
    Error e = file.Make(dirfd, dir_, 0600, [&] { return "f" + std::to_string(++n); });
    if (e.ok()) e = file.WriteAt(data, 0);
    if (e.ok()) e = file.Sync();
    *seen_before = Entries();
    // The listing was taken just before this call, so it shows whether the file had a name while
    // it was being written.
    if (e.ok()) e = file.Name();
    if (e.ok()) e = file.SyncDirectory();
    if (e.ok()) e = file.Close();
    if (e.ok() && keep) file.Keep();
    return e;
  }
};

TEST_F(NewFileTest, NamedOnlyWhenWholeAndRemovedUnlessKept) {
  // The first draw, f1, is always taken, so each case also goes through a second draw and ends up
  // with f2.
  Write("f1", "taken\n");
  const struct {
    bool unnamed_refused;  // the file system cannot make unnamed files
    bool keep;
    // Where unnamed files are refused, f2 is there before naming already; otherwise it appears
    // only with Name, and stays only if kept.
    std::vector<std::string> before_naming, after;
  } cases[] = {
      {false, true, {"f1"}, {"f1", "f2"}},
      {false, false, {"f1"}, {"f1"}},
      {true, true, {"f1", "f2"}, {"f1", "f2"}},
      {true, false, {"f1", "f2"}, {"f1"}},
  };
  for (const auto& c : cases) {
    FaultFs fs({{FsOp::kTmpfile, 1, EOPNOTSUPP, true, dir_}});
    if (c.unnamed_refused) SetFileSystem(&fs);
    std::vector<std::string> before;
    Error e = MakeWhole("new\n", c.keep, &before);
    SetFileSystem(nullptr);
    ASSERT_TRUE(e.ok()) << e.text();
    EXPECT_EQ(before, c.before_naming) << c.unnamed_refused << c.keep;
    EXPECT_EQ(Entries(), c.after) << c.unnamed_refused << c.keep;
    if (c.keep) {
      EXPECT_EQ(Read("f2"), "new\n");
      EXPECT_EQ(Mode("f2"), 0600u);
      // The next case must start with f1 alone, or its draws would move on to f3.
      ASSERT_EQ(unlink(Path("f2").c_str()), 0);
    }
  }
}

TEST_F(NewFileTest, DirectorySyncFailsOnlyForARealError) {
  const std::pair<int, std::string> cases[] = {
      {EINVAL, ""},  // a file system that cannot flush directories
      {EIO, "sync " + dir_ + ": input/output error"},
  };
  for (const auto& [err, want] : cases) {
    FaultFs fs({{FsOp::kFsync, 1, err, false, dir_}});
    SetFileSystem(&fs);
    int fd = Fs().Open(dir_, O_RDONLY | O_DIRECTORY, 0);
    Error e = SyncDir(fd, dir_);
    (void)Fs().Close(fd);
    SetFileSystem(nullptr);
    EXPECT_EQ(e.ok() ? "" : e.text(), want);
  }
}

// The comparison a refresh makes under the lock: the same bytes, and every
// way of differing, in the first block, a later one, or the length.
TEST_F(NewFileTest, SameBytesTellsEveryDifference) {
  // That is 196731 bytes: three full blocks of 65536 and a last one of 123.
  std::string large(3 * (1 << 16) + 123, 'x');
  for (size_t i = 0; i < large.size(); i += 97) large[i] = static_cast<char>('a' + i % 26);
  std::string later = large;
  // Byte 131077 lies in the third block, so two equal blocks pass before the difference shows.
  later[2 * (1 << 16) + 5] = '!';
  struct Case {
    std::string file;
    std::string expected;
    bool same;
  };
  // One byte short, all the bytes read match and only the final length check tells. One byte long,
  // the last block brings 124 bytes where 123 are left, which ends the comparison early.
  const Case cases[] = {
      {"", "", true},
      {"todo: [a]\n", "todo: [a]\n", true},
      {large, large, true},
      {"todo: [b]\n", "todo: [a]\n", false},
      {later, large, false},
      {large.substr(0, large.size() - 1), large, false},
      {large + "y", large, false},
      {"", "todo: []\n", false},
  };
  for (const Case& c : cases) {
    Write("list.yaml", c.file);
    const int fd = Fs().Open(Path("list.yaml"), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    // Starts as the wrong answer, so a call that leaves it unset fails the test.
    bool same = !c.same;
    EXPECT_TRUE(SameBytesAt(fd, Path("list.yaml"), c.expected, &same).ok());
    EXPECT_EQ(same, c.same) << c.file.size() << " bytes against " << c.expected.size();
    (void)Fs().Close(fd);
  }
}

}  // namespace
}  // namespace lorvex::listfile

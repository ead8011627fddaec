#include "listfile/listfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "listfile/scratch_dir_testing.h"

namespace lorvex::listfile {
namespace {

using ListFilesFaceTest = testing::ScratchDir;

// A missing list can be made where its directory lets it; a missing
// directory fails with the open error the rewrite would meet.
TEST_F(ListFilesFaceTest, CheckCanRewriteSaysWhatTheRewriteWouldMeet) {
  Write("l.yaml", "todo: []\n");
  EXPECT_TRUE(CheckCanRewrite(Path("l.yaml")).ok());
  EXPECT_TRUE(CheckCanRewrite(Path("new.yaml")).ok());
  const Error e = CheckCanRewrite(Path("nodir/l.yaml"));
  EXPECT_EQ(e.text(), "open " + Path("nodir/l.yaml") + ": no such file or directory");
  EXPECT_TRUE(e.IsSystem("open", Path("nodir/l.yaml"), ENOENT));
}

// Only a directory entry can be gone: a file by name that is missing is an
// error of its reading, not a target to skip.
TEST_F(ListFilesFaceTest, OnlyAnEntryIsGone) {
  Write("l.yaml", "todo: []\n");
  EXPECT_FALSE(EntryGone(Target(Path("l.yaml"), Target::Kind::kEntry)));
  EXPECT_TRUE(EntryGone(Target(Path("gone.yaml"), Target::Kind::kEntry)));
  EXPECT_FALSE(EntryGone(Target(Path("gone.yaml"), Target::Kind::kFile)));
  // A dangling link is still an entry.
  ASSERT_EQ(symlink("nowhere", Path("link.yaml").c_str()), 0);
  EXPECT_FALSE(EntryGone(Target(Path("link.yaml"), Target::Kind::kEntry)));
  EXPECT_FALSE(IsRegularFile(Path("link.yaml")));
  EXPECT_TRUE(IsRegularFile(Path("l.yaml")));
  EXPECT_FALSE(IsDirectory(Path("l.yaml")));
  EXPECT_TRUE(IsDirectory(Path("")));
}

// A new file is made with the umask's bits, never over a file or through a
// link.
TEST_F(ListFilesFaceTest, WriteNewFileMakesOnlyNewFiles) {
  const mode_t mask = umask(027);
  EXPECT_TRUE(WriteNewFile(Path("copy.yaml"), "- a\n").ok());
  umask(mask);
  EXPECT_EQ(Read("copy.yaml"), "- a\n");
  EXPECT_EQ(Mode("copy.yaml"), 0640u);
  EXPECT_EQ(WriteNewFile(Path("copy.yaml"), "- b\n").text(),
            "open " + Path("copy.yaml") + ": file exists");
  ASSERT_EQ(symlink("elsewhere.yaml", Path("link.yaml").c_str()), 0);
  EXPECT_EQ(WriteNewFile(Path("link.yaml"), "- b\n").text(),
            "open " + Path("link.yaml") + ": file exists");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"copy.yaml", "link.yaml"}));
}

}  // namespace
}  // namespace lorvex::listfile

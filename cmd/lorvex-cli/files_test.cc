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
#include "listfile/fs.h"
#include "listfile/listfile.h"
#include "listfile/scratch_dir_testing.h"

namespace lorvex::cli {

using listfile::BaseName;
using listfile::CleanPath;
using listfile::JoinTemp;
using listfile::listDir;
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
  // Each comma adds one piece, so even the empty text yields one empty piece and ",a," yields
  // three.
  EXPECT_EQ(SplitTags(""), std::vector<std::string>{""});
  EXPECT_EQ(SplitTags("a, b"), (std::vector<std::string>{"a", " b"}));
  EXPECT_EQ(SplitTags(",a,"), (std::vector<std::string>{"", "a", ""}));
}

TEST(TempNames, NoDoubledSlash) {
  EXPECT_EQ(JoinTemp("/tmp", "x"), "/tmp/x");
  EXPECT_EQ(JoinTemp("/tmp/", "x"), "/tmp/x");
}

using listfile::testing::ScratchDir;

using ListDir = ScratchDir;

TEST_F(ListDir, RootFirstThenByteOrderSkippingDirectories) {
  // Only a leading "." or a trailing "~" drops an entry, so "x~y" stays and "~" goes.
  for (const char* n : {"b.yaml", "B.yaml", ".hidden", "root.yaml", "a", ".root.yaml.swp",
                        "b.yaml~", "~", ".stignore", "x~y"}) {
    Write(n, "");
  }
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  // A link to a directory is still listed, since links are not followed.
  ASSERT_EQ(symlink("sub", Path("link").c_str()), 0);
  std::vector<std::string> paths;
  // The untidy "/./" shows that the returned paths are cleaned.
  ASSERT_TRUE(listDir(dir_ + "/./", &paths).ok());
  const std::vector<std::string> want = {Path("root.yaml"), Path("B.yaml"), Path("a"),
                                         Path("b.yaml"),    Path("link"),   Path("x~y")};
  EXPECT_EQ(paths, want);
  Error e = listDir(Path("missing"), &paths);
  EXPECT_EQ(e.text(), "open " + Path("missing") + ": no such file or directory");
}

TEST_F(ListDir, LeavesOutRewriteTemporariesAndKeepsDashAPath) {
  // The last name has neither the leading dot nor the "backup-" of a rewrite's copy, so it counts
  // as a list.
  for (const char* n : {"-", ".lorvex-0123456789abcdef.tmp", "lorvex-0123456789abcdef.yaml"}) {
    Write(n, "");
  }
  std::vector<std::string> paths;
  ASSERT_TRUE(listDir(dir_, &paths).ok());
  EXPECT_EQ(paths, (std::vector<std::string>{Path("-"), Path("lorvex-0123456789abcdef.yaml")}));
  // Listed from the working directory, the entry "-" stays a file's path.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // The result is checked only once the old working directory is back, since a failing ASSERT
  // leaves the test at once.
  Error e = listDir(".", &paths);
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(paths, (std::vector<std::string>{"./-", "lorvex-0123456789abcdef.yaml"}));
}

}  // namespace
}  // namespace lorvex::cli

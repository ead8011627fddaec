#include "cmd/lorvex-sync/git.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "listfile/scratch_dir_testing.h"

namespace lorvex::sync {
namespace {

TEST(CommandLine, QuotesWhatAShellWouldRead) {
  EXPECT_EQ(CommandLine({"commit", "-m", "lists synced from a", "--", "it's.yaml", "a.yaml"}),
            "git commit -m 'lists synced from a' -- 'it'\\''s.yaml' a.yaml");
  EXPECT_EQ(CommandLine({"config", "x", ""}), "git config x ''");
}

using GitTest = listfile::testing::ScratchDir;

TEST_F(GitTest, ArgumentsReachGitAsTheyAreAndOutputIsKeptOrPassed) {
  Git git(Path(""));
  GitResult r;
  ASSERT_TRUE(git.Run({"init", "-q"}, GitOutput::kPassThrough, &r).ok());
  EXPECT_EQ(r.status, 0);
  // A value that a shell would split, expand or run stays one argument.
  const std::string value = "a b; $(touch pwned) `x` *";
  ASSERT_TRUE(git.Call({"config", "lorvex.test", value}).ok());
  std::string out;
  ASSERT_TRUE(git.Output({"config", "--get", "lorvex.test"}, &out).ok());
  EXPECT_EQ(out, value);
  struct stat st;
  EXPECT_NE(stat(Path("pwned").c_str(), &st), 0);
  ASSERT_TRUE(git.Run({"config", "--get", "lorvex.unset"}, GitOutput::kProbe, &r).ok());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // A failure is git's status, an error only where it is asked for.
  EXPECT_EQ(git.Output({"config", "--get", "lorvex.unset"}, &out).text(),
            "git config --get lorvex.unset: exit status 1");
  EXPECT_EQ(git.Call({"no-such-command"}).text(), "git no-such-command: exit status 1");
  // The directory is the work tree git runs in.
  ASSERT_TRUE(git.Output({"rev-parse", "--is-inside-work-tree"}, &out).ok());
  EXPECT_EQ(out, "true");
}

TEST_F(GitTest, ADirectoryThatIsGoneIsAnError) {
  Git git(Path("gone"));
  GitResult r;
  EXPECT_EQ(git.Run({"status"}, GitOutput::kCapture, &r).text(),
            "fork/exec git: no such file or directory");
}

}  // namespace
}  // namespace lorvex::sync

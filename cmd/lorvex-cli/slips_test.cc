/*
 * Pins the exact wording of the advice, since the text is what the user acts on. The first test
 * steps through the states of LORVEX_FILE in order, unset, empty and set, and builds its expected
 * paths from the working directory because the advice shows absolute ones.
 */
#include "cmd/lorvex-cli/slips.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace lorvex::cli {
namespace {

TEST(Slips, AdviceForAListNotStartedYetAndAnEmptyLorvexFile) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  const Error missing = Error::FromErrno("open", "./todo.yaml", ENOENT);
  const Error empty_path = Error::FromErrno("open", "", ENOENT);
  const std::string name_yours =
      ", or name yours with -f or in LORVEX_FILE (export LORVEX_FILE=~/todo.yaml)";
  // WithAdvice reads the variable at each call, so a value inherited from the caller's environment
  // would change the expected texts.
  unsetenv("LORVEX_FILE");
  EXPECT_EQ(WithAdvice(missing, "./todo.yaml").text(),
            "open ./todo.yaml: no such file or directory\n  there is no list at " + here +
                "/todo.yaml yet: start it with lorvex -e or lorvex-add buy milk" + name_yours);
  // The hint changes the text only; the wrapped error still answers to its errno.
  EXPECT_TRUE(WithAdvice(missing, "./todo.yaml").Is(ENOENT));
  const Error mine = Error::FromErrno("open", "mine.yaml", ENOENT);
  // A path other than the default is repeated as -f in both suggested commands.
  EXPECT_EQ(WithAdvice(mine, "mine.yaml").text(),
            mine.text() + "\n  there is no list at " + here +
                "/mine.yaml yet: start it with lorvex -f mine.yaml -e or lorvex-add -f mine.yaml "
                "buy milk" +
                name_yours);
  // Another failure, a list whose directory is missing, another path.
  const Error denied = Error::FromErrno("open", "./todo.yaml", EACCES);
  EXPECT_EQ(WithAdvice(denied, "./todo.yaml").text(), denied.text());
  const Error no_dir = Error::FromErrno("open", "no/such/dir/todo.yaml", ENOENT);
  EXPECT_EQ(WithAdvice(no_dir, "no/such/dir/todo.yaml").text(), no_dir.text());
  // The error names mine.yaml but the run's list is other.yaml, so nothing is added.
  EXPECT_EQ(WithAdvice(mine, "other.yaml").text(), mine.text());

  setenv("LORVEX_FILE", "", 1);
  EXPECT_EQ(WithAdvice(empty_path, "").text(),
            "open : no such file or directory\n"
            "  LORVEX_FILE is set but empty: set it to your list file or directory "
            "(export LORVEX_FILE=~/todo.yaml), or unset it");
  // The same path as the default, now matched to the variable: it is marked (LORVEX_FILE), and the
  // closing advice differs.
  setenv("LORVEX_FILE", "./todo.yaml", 1);
  EXPECT_EQ(WithAdvice(missing, "./todo.yaml").text(),
            missing.text() + "\n  there is no list at " + here +
                "/todo.yaml (LORVEX_FILE) yet: start it with lorvex -e or lorvex-add buy milk, "
                "or set LORVEX_FILE to the list you have");
  // The environment belongs to the whole process, so it is cleared for the tests that follow.
  unsetenv("LORVEX_FILE");
}

TEST(Slips, KeysInACopyListedWithTheFields) {
  // Both entries lack a file name because the copy's path is passed as empty. The true in the
  // second entry brings the longer note about quoting.
  EXPECT_EQ(IgnoredKeysInCopy({{"tag", 2, false}, {"buy milk", 3, true}}).text(),
            "line 2: the key \"tag\" names no field\n"
            "  line 3: the key \"buy milk\" names no field (a text that ends in \":\" or holds "
            "\": \" reads as a key: put it in quotes)\n"
            "  an item's keys are todo, details, schedule, tags, subtasks and ts");
}

TEST(Slips, NoCopyKeptWithoutIgnoredKeys) {
  EXPECT_TRUE(KeepIgnoredContent("nowhere/list.yaml", {}, "todo: []\n").ok());
}

}  // namespace
}  // namespace lorvex::cli

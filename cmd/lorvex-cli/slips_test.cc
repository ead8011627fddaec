/*
 * Checks the wording and status that the slips functions return, with errors made by hand, so that
 * no list file is needed. The first test sets and clears LORVEX_FILE for the whole process and
 * leaves it unset.
 */
#include "cmd/lorvex-cli/slips.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

namespace lorvex::cli {
namespace {

TEST(Slips, AdviceOnlyForTheDefaultPathAndAnEmptyLorvexFile) {
  const Error missing = Error::FromErrno("open", "./todo.yaml", ENOENT);
  const Error empty_path = Error::FromErrno("open", "", ENOENT);
  unsetenv("LORVEX_FILE");
  EXPECT_EQ(WithAdvice(missing, "./todo.yaml").text(),
            "open ./todo.yaml: no such file or directory\n"
            "  there is no list here yet: start one with lorvex -e, or name yours with -f or in "
            "LORVEX_FILE (export LORVEX_FILE=~/todo.yaml)");
  // The added lines must not hide the errno from a caller that asks for it.
  EXPECT_TRUE(WithAdvice(missing, "./todo.yaml").Is(ENOENT));
  // Another failure at the default path, or a path named on purpose.
  const Error denied = Error::FromErrno("open", "./todo.yaml", EACCES);
  EXPECT_EQ(WithAdvice(denied, "./todo.yaml").text(), denied.text());
  const Error other = Error::FromErrno("open", "mine.yaml", ENOENT);
  EXPECT_EQ(WithAdvice(other, "mine.yaml").text(), other.text());

  setenv("LORVEX_FILE", "", 1);
  EXPECT_EQ(WithAdvice(empty_path, "").text(),
            "open : no such file or directory\n"
            "  LORVEX_FILE is set but empty: set it to your list file or directory "
            "(export LORVEX_FILE=~/todo.yaml), or unset it");
  // -f given on the command line wins over the empty variable.
  EXPECT_EQ(WithAdvice(other, "mine.yaml").text(), other.text());
  // The same path and error as in the first case, but now named by the variable, so no advice is
  // added.
  setenv("LORVEX_FILE", "./todo.yaml", 1);
  EXPECT_EQ(WithAdvice(missing, "./todo.yaml").text(), missing.text());
  unsetenv("LORVEX_FILE");
}

TEST(Slips, KeysInACopyListedWithTheFields) {
  // Only the second key lacks a value, so only it gets the advice on quotes.
  EXPECT_EQ(IgnoredKeysInCopy({{"tag", 2, false}, {"buy milk", 3, true}}).text(),
            "line 2: the key \"tag\" names no field\n"
            "  line 3: the key \"buy milk\" names no field (a text that ends in \":\" or holds "
            "\": \" reads as a key: put it in quotes)\n"
            "  an item's keys are todo, details, schedule, tags, subtasks and ts");
}

TEST(Slips, NoCopyKeptWithoutIgnoredKeys) {
  // The directory need not exist: with no keys the function returns before it tries a copy.
  EXPECT_TRUE(KeepIgnoredContent("nowhere/list.yaml", {}, "todo: []\n").ok());
}

}  // namespace
}  // namespace lorvex::cli

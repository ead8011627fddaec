/*
 * Runs the check over a table of short copies, all against one reading of the clock, and compares
 * the line, the start of the message and ok(). Where a copy holds two slips, the earlier is
 * expected.
 */
#include "cmd/lorvex-cli/copy_check.h"

#include <gtest/gtest.h>

#include <string>

namespace lorvex::cli {
namespace {

TEST(CopyCheck, FirstSlipAndItsLine) {
  const Time now = Now();
  const struct {
    const char* copy;
    int line;        // 0 for none
    const char* at;  // the error's first line
  } cases[] = {
      {"- a\n- todo: b\n  schedule: 72h\n", 0, ""},
      {"[]\n", 0, ""},
      {"", 0, ""},
      {"- a\n- ~\n", 2, "line 2: an item has no text"},
      {"- a\n- todo: b\n  tags: x\n- tags: y\n", 4, "line 4: an item has no text"},
      {"- todo: a\n  subtasks:\n  - b\n  -\n", 4, "line 4: an item has no text"},
      {"- todo: a\n  schedule: 1d\n- \"\"\n", 2,
       "line 2: the schedule \"1d\" of \"a\" can never come due; a schedule is"},
      // A subtask's schedule moves nothing.
      {"- todo: a\n  subtasks:\n  - todo: b\n    schedule: 1d\n", 0, ""},
  };
  for (const auto& c : cases) {
    // Starts at -1 so that a copy without a slip also proves that the check itself sets 0.
    int line = -1;
    Error e = CheckCopyItems(c.copy, now, &line);
    EXPECT_EQ(line, c.line) << c.copy;
    EXPECT_TRUE(e.text().starts_with(c.at)) << c.copy << e.text();
    EXPECT_EQ(e.ok(), c.line == 0) << c.copy;
  }
}

}  // namespace
}  // namespace lorvex::cli

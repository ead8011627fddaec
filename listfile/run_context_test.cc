#include "listfile/run_context.h"

#include <gtest/gtest.h>

#include <thread>

namespace lorvex::listfile {
namespace {

// A notice is told once a run, whatever its texts hold, and each run has
// notices of its own: the installed one while it is in use, else each
// thread its own.
TEST(RunContext, NoticesOncePerRunAndRunsApart) {
  RunContext run;
  {
    const RunContext::Use use(&run);
    EXPECT_TRUE(ThisRun().FirstTime("ignored key", "a", "bc"));
    EXPECT_FALSE(ThisRun().FirstTime("ignored key", "a", "bc"));
    EXPECT_TRUE(ThisRun().FirstTime("ignored key", "ab", "c"));
    EXPECT_TRUE(ThisRun().FirstTime("ignored keya", "", "bc"));
    EXPECT_TRUE(ThisRun().FirstTime("skipped", "a"));
    bool seen_by_thread = true;
    std::thread([&] { seen_by_thread = ThisRun().FirstTime("skipped", "a"); }).join();
    EXPECT_FALSE(seen_by_thread);  // the installed run is every thread's
    RunContext inner;
    {
      const RunContext::Use use_inner(&inner);
      EXPECT_TRUE(ThisRun().FirstTime("skipped", "a"));
    }
    EXPECT_EQ(&ThisRun(), &run);
    run.ForgetNotices();
    EXPECT_TRUE(ThisRun().FirstTime("skipped", "a"));
  }
  EXPECT_NE(&ThisRun(), &run);
  bool own = false;
  std::thread([&] { own = ThisRun().FirstTime("skipped", "a"); }).join();
  EXPECT_TRUE(ThisRun().FirstTime("skipped", "a"));
  EXPECT_TRUE(own);
  // A thread that shares this thread's run sees its notices, and only while
  // it shares it.
  RunContext& mine = ThisRun();
  bool shared_seen = true, own_after = false;
  std::thread([&] {
    {
      const RunContext::Share share(&mine);
      shared_seen = ThisRun().FirstTime("skipped", "a");
    }
    own_after = ThisRun().FirstTime("skipped", "a");
  }).join();
  EXPECT_FALSE(shared_seen);
  EXPECT_TRUE(own_after);
}

// Only a run that allows it leaves an object to the exit, and only one.
TEST(RunContext, LeavesOneObjectToTheExitWhereAllowed) {
  RunContext test_run;
  int a = 0, b = 0;
  EXPECT_FALSE(test_run.LeaveToExit(&a));
  RunContext program_run;
  program_run.AllowLeavingToExit();
  EXPECT_TRUE(program_run.LeaveToExit(&a));
  EXPECT_FALSE(program_run.LeaveToExit(&b));
}

}  // namespace
}  // namespace lorvex::listfile

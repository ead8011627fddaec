/*
 * Runs the whole merge driver in the test process on real files in a scratch directory, then
 * compares its exit status, its log and the file OURS. Each case writes base, ours and theirs,
 * calls the fixture's Run, and reads the files back. Log texts are compared in full, so a change
 * of wording in the driver or in the parser's messages shows up here.
 */
#include "cmd/lorvex-merge-driver/merge_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "listfile/run_context.h"
#include "listfile/scratch_dir_testing.h"

namespace lorvex::cli {
namespace {

// Set while the program's globals are initialized, before the tests run, because the expected ts
// lines are written in UTC. The first test asserts that it worked.
const bool kUtc = [] { return setenv("TZ", "UTC", 1) == 0; }();

// The fixture strips a stamp such as "2027/01/04 11:00:00 " from the start of each log line. The
// regex is multiline so that this works beyond the first line; lines that continue a message carry
// no stamp and stay as they are.
class MergeDriverTest : public listfile::testing::ScratchDir {
 protected:
  // Runs the driver over base, ours and theirs in the scratch directory,
  // named "list.yaml" in messages; returns its status and sets *log to its
  // log lines without their time stamps.
  DriverStatus Run(std::string* log, bool with_path = true) {
    std::vector<std::string> args = {"lorvex-merge-driver", Path("base"), Path("ours"),
                                     Path("theirs")};
    // Without this fifth argument the driver names the file in its messages by the path of ours.
    if (with_path) args.emplace_back("list.yaml");
    listfile::RunContext run;  // each run of the driver is a process of its own
    const listfile::RunContext::Use this_run(&run);
    ::testing::internal::CaptureStderr();
    const DriverStatus status = RunMergeDriver(args);
    *log = std::regex_replace(
        ::testing::internal::GetCapturedStderr(),
        std::regex("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ", std::regex::multiline), "");
    return status;
  }
};

TEST_F(MergeDriverTest, MergesIntoOurs) {
  ASSERT_TRUE(kUtc);
  struct Case {
    const char* name;
    const char* base;  // nullptr: no such file
    const char* ours;
    const char* theirs;
    DriverStatus status;
    const char* merged;
    const char* log;
  };
  // In the conflict case both sides change the tags of "a", so both versions are written, ours
  // first. "b" is deleted by ours but changed by theirs, so the changed item stays. That makes two
  // conflicts, two log lines and the status kConflicts.
  const Case cases[] = {
      {"each side adds", "todo: [a]\n", "todo: [a, b]\n", "todo: [a, c]\n", kMerged,
       "todo:\n- a\n- b\n- c\nscheduled: []\ndone: []\n", ""},
      {"missing base: added on both sides", nullptr, "todo: [a]\n", "todo: [a, c]\n", kMerged,
       "todo:\n- a\n- c\nscheduled: []\ndone: []\n", ""},
      {"empty base", "", "todo: [a]\n", "todo: [b]\n", kMerged,
       "todo:\n- a\n- b\nscheduled: []\ndone: []\n", ""},
      {"a ts zone that names several offsets: read as UTC, named with its side", "", "todo: [a]\n",
       "done: [{todo: b, ts: Mon Jan  4 11:00:00 CST 2027}]\n", kMerged,
       "todo:\n- a\nscheduled: []\ndone:\n- todo: b\n  ts: Mon Jan  4 11:00:00 UTC 2027\n",
       "list.yaml (their side): ts zone abbreviations read as UTC (+00:00): \"CST\" (several "
       "offsets at that date)\n"},
      {"conflicts: both versions written, each logged", "todo: [a, b]\n",
       "todo: [{todo: a, tags: x}]\n", "todo: [{todo: a, tags: z}, {todo: b, details: d}]\n",
       kConflicts,
       "todo:\n- todo: a\n  tags: x\n- todo: a\n  tags: z\n- todo: b\n  details: d\nscheduled: "
       "[]\ndone: []\n",
       "list.yaml: conflict: \"a\" (todo): tags changed on both sides, both versions kept\n"
       "list.yaml: conflict: \"b\" (todo): deleted on our side and changed on theirs, the "
       "changed item kept\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)std::remove(Path("base").c_str());
    // The cases share one directory, so base is removed before each of them; otherwise a case
    // without a base would merge against the one left by the case before.
    if (c.base != nullptr) Write("base", c.base);
    Write("ours", c.ours);
    Write("theirs", c.theirs);
    std::string log;
    EXPECT_EQ(Run(&log), c.status);
    EXPECT_EQ(Read("ours"), c.merged);
    EXPECT_EQ(log, c.log);
    // Only OURS may be rewritten.
    EXPECT_EQ(Read("theirs"), c.theirs);
  }
}

// Each case spoils one of the three files, and the message must name the side at fault. The merge
// has to stop before the rewrite, which the unchanged content of ours shows.
TEST_F(MergeDriverTest, UnreadableSideLeavesOursAlone) {
  struct Case {
    const char* base;
    const char* ours;
    const char* theirs;  // nullptr: no such file
    std::string log;
  };
  // What a text merge by git leaves behind. The case that uses it expects the parser's error to be
  // followed by advice on the markers.
  const std::string markers = "todo:\n<<<<<<< HEAD\n- a\n=======\n- b\n>>>>>>> other\n";
  const Case cases[] = {
      {"todo: [a]\n", markers.c_str(), "todo: [a]\n",
       "cannot merge list.yaml: our side (" + Path("ours") +
           ") does not read: yaml: line 3: could not find expected ':'\n  line 2 opens a "
           "conflict of git's text merge (<<<<<<<, =======, >>>>>>>): lorvex-merge-driver did "
           "not merge this file\n  keep the lines you want and delete the three marker lines, "
           "then register the driver for the lists: lorvex-sync -setup (man lorvex-merge-driver "
           "tells how by hand); the file is left as it was\n"},
      {"todo: [a]\n", "todo: [a]\n", "todo: [unclosed\n",
       "cannot merge list.yaml: their side (" + Path("theirs") +
           ") does not read: yaml: line 1: did not find expected ',' or ']'; the file is left as "
           "it was\n"},
      {"[a]\n", "todo: [a]\n", "todo: [a]\n",
       "cannot merge list.yaml: the common base (" + Path("base") +
           ") does not read: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into a "
           "list file (a mapping with todo, scheduled and done): put a line \"todo:\" above the "
           "items; the file is left as it was\n"},
      {"todo: [a]\n", "todo: [a]\n", nullptr,
       "cannot merge list.yaml: their side (" + Path("theirs") + ") does not read: open " +
           Path("theirs") + ": no such file or directory; the file is left as it was\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ours);
    Write("base", c.base);
    Write("ours", c.ours);
    (void)std::remove(Path("theirs").c_str());
    // A null `theirs` leaves the file absent. Unlike a missing base, which counts as an empty
    // document, that is an error.
    if (c.theirs != nullptr) Write("theirs", c.theirs);
    std::string log;
    EXPECT_EQ(Run(&log), kFailed);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(Read("ours"), c.ours);
  }
}

// Keys that name no field are named for each side, as lorvex names them,
// and OURS's former content, which holds what the rewrite drops, is kept in
// a copy first.
TEST_F(MergeDriverTest, IgnoredKeysAreNamedAndOursIsKeptBeforeTheyAreDropped) {
  Write("base", "todo: [a]\n");
  // The unknown key is at the top level here and inside an item in theirs, so both places are
  // covered.
  Write("ours", "todo: [a]\nowner: me\n");
  Write("theirs", "todo: [a, {todo: b, colour: red}]\n");
  std::string log;
  EXPECT_EQ(Run(&log), kMerged);
  EXPECT_EQ(Read("ours"), "todo:\n- a\n- b\nscheduled: []\ndone: []\n");
  std::vector<std::string> copies = Entries("", "base");
  std::erase_if(copies, [](const std::string& n) { return !n.starts_with(".lorvex-backup-"); });
  // Both sides hold an unknown key, yet one copy is expected: theirs is not rewritten and so loses
  // nothing.
  ASSERT_EQ(copies.size(), 1u) << log;
  EXPECT_EQ(Read(copies[0]), "todo: [a]\nowner: me\n");
  // The copy can be read and written by its owner alone.
  EXPECT_EQ(Mode(copies[0]), 0600u);
  const std::string dropped =
      " names no field and is ignored: its value is not kept when the "
      "file is rewritten\n";
  // The order follows the driver: it names the ignored keys of ours, then of theirs, and after the
  // merge announces the copy, just before the rewrite.
  EXPECT_EQ(log, "list.yaml (our side) line 2: the key \"owner\"" + dropped +
                     "list.yaml (their side) line 1: the key \"colour\"" + dropped +
                     "keeping the former content of " + Path("ours") + " in " + Path(copies[0]) +
                     ": the keys that name no field are not written back\n");
  // Without such keys no copy is made.
  Write("ours", "todo: [a]\n");
  // Theirs still has its unknown key and is named again, but ours now has none, so the log has no
  // line about a copy.
  EXPECT_EQ(Run(&log), kMerged);
  EXPECT_EQ(log, "list.yaml (their side) line 1: the key \"colour\"" + dropped);
}

TEST_F(MergeDriverTest, PathDefaultsToOursAndArgumentsAreCounted) {
  Write("base", "");
  Write("ours", "todo: [\n");
  Write("theirs", "");
  std::string log;
  EXPECT_EQ(Run(&log, false), kFailed);
  // A search from the end limited to position 0 matches only at the start, so this tests the
  // prefix and leaves the parser's wording open.
  EXPECT_EQ(log.rfind("cannot merge " + Path("ours") + ": our side (", 0), 0u) << log;

  ::testing::internal::CaptureStderr();
  // Three arguments, the program name included, are one too few. The driver returns before it
  // opens a file, so "a" and "b" need not exist.
  EXPECT_EQ(RunMergeDriver({"lorvex-merge-driver", "a", "b"}), kFailed);
  const std::string usage = ::testing::internal::GetCapturedStderr();
  // The usage is looked for within the line, after a space, because the time stamp is not stripped
  // here.
  EXPECT_NE(usage.find(" usage: lorvex-merge-driver BASE OURS THEIRS [PATH]\n"), std::string::npos)
      << usage;
}

}  // namespace
}  // namespace lorvex::cli

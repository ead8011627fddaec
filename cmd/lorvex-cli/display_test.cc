/*
 * Checks the two filters on small lists in memory, and the writing of the display on a generated
 * list file that fills several blocks. The output tests put a recording file system in place of
 * the real one, run a dry dump over that file and restore the real one before they compare. What
 * was written is held against the text marshalled whole from the same document, once with every
 * write succeeding and once with the third one failing.
 */
#include "cmd/lorvex-cli/display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "listfile/fs.h"
#include "listfile/scratch_dir_testing.h"
#include "lorvex/root.h"

namespace lorvex::cli {

using listfile::FileSystem;
using listfile::SetFileSystem;
namespace {

// Leaves the timestamp and its flag at their defaults, which the searches for "false" and " 0 "
// below count on.
Todo Tagged(std::string_view text, std::string_view tags) {
  Todo t;
  t.todo = text;
  t.tags = tags;
  return t;
}

TEST(FilterByTags, NegativeAndEmptyTags) {
  const std::vector<Todo> list = {Tagged("a", "homework"), Tagged("b", "home,shop"),
                                  Tagged("c", "")};
  struct Case {
    std::vector<std::string> tags;
    std::vector<std::string> want;
  };
  // Tags match as substrings, so "home" also finds "homework". "-" and "---" lose all their dashes
  // and forbid the empty text, which every item holds, so nothing is kept; the empty tag requires
  // that same text and keeps everything.
  const Case cases[] = {
      {{"home"}, {"a", "b"}},
      {{"home", "-shop"}, {"a"}},
      {{"-home"}, {"c"}},
      {{""}, {"a", "b", "c"}},
      {{"-"}, {}},
      {{"---"}, {}},
      {{"--shop"}, {"a", "c"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const Todo& t : FilterByTags(list, c.tags)) got.push_back(t.todo.str());
    EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.tags);
  }
}

// Every part of the printed form counts, lower-cased on both sides; a kept
// item keeps all its subtasks.
TEST(FilterBySearch, MatchesThePrintedFormIgnoringCase) {
  Todo milk = Tagged("Buy MILK", "shop");
  Todo report = Tagged("report", "work");
  // Only the subtask mentions milk, so a match on "milk" shows that subtasks are searched with
  // their parent.
  report.subtasks = {Tagged("ask about the milk", "")};
  Todo apples = Tagged("\xc3\x84pfel", "");  // "Äpfel"
  apples.details = "from the market";
  Todo stamped = Tagged("stamped", "");
  stamped.ts = 1646472423;
  // With the flag set, this item alone answers to "true" and drops out of the "false" matches.
  stamped.writeTS = true;
  stamped.schedule = "1h";
  const std::vector<Todo> list = {milk, report, apples, stamped};
  struct Case {
    std::string search;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"milk", {"Buy MILK", "report"}},
      {"MiLk", {"Buy MILK", "report"}},
      {"\xc3\xa4pfel", {"\xc3\x84pfel"}},  // "äpfel"
      {"MARKET", {"\xc3\x84pfel"}},
      {"shop", {"Buy MILK"}},
      {"1h", {"stamped"}},
      {"1646472423", {"stamped"}},
      // The fixed parts: the flag, the brackets of the subtasks, no timestamp.
      {"false", {"Buy MILK", "report", "\xc3\x84pfel"}},
      {"true", {"stamped"}},
      {"[{", {"report"}},
      {" 0 ", {"Buy MILK", "report", "\xc3\x84pfel"}},
      {"nothing like it", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const Todo& t : FilterBySearch(list, c.search)) got.push_back(t.todo.str());
    EXPECT_EQ(got, c.want) << c.search;
  }
  const std::vector<Todo> kept = FilterBySearch(list, "ask about");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(equalTodoSlices(kept[0].subtasks, report.subtasks));
}

// Standard output as a file system that keeps what is written to it, and
// fails the write numbered `fail_at` (from 1) with `err`.
class StdoutFs final : public FileSystem {
 public:
  StdoutFs(int fail_at, int err) : fail_at_(fail_at), err_(err) {}
  ssize_t Write(int fd, const void* buf, size_t n) override {
    if (fd != STDOUT_FILENO) return FileSystem::Write(fd, buf, n);
    // The count goes up before the test, so a failing write is counted too and a `fail_at` of 0
    // never fails.
    if (++writes == fail_at_) {
      errno = err_;
      return -1;
    }
    written.append(static_cast<const char*>(buf), n);
    return static_cast<ssize_t>(n);
  }
  int writes = 0;
  std::string written;

 private:
  int fail_at_;
  int err_;
};

class DisplayOutput : public listfile::testing::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    for (int i = 0; i < 8000; ++i) {
      Todo t;
      t.todo = "item " + std::to_string(i) + " with words enough to pass the width of a line " +
               "of eighty columns, so that it folds";
      if (i % 3 == 0) t.details = "two\nlines";
      if (i % 5 == 0) t.tags = "home";
      (i % 4 == 0 ? doc_.done : doc_.todo).push_back(std::move(t));
    }
    for (Todo& t : doc_.done) t.ts = 1646471223;
    Write("list.yaml", doc_.MarshalYAML());
  }
  Error Display(StdoutFs& fs, const std::vector<std::string>& tags, std::string_view root) {
    // The file system passed in belongs to the calling test, so the previous one must be back
    // before this returns.
    FileSystem* real = SetFileSystem(&fs);
    StdoutOutput out;
    // A dry run leaves list.yaml as SetUp wrote it.
    Error e = dump(true, out, {Path("list.yaml")}, tags, "", root);
    SetFileSystem(real);
    return e;
  }
  Root doc_;
};

TEST_F(DisplayOutput, WrittenInBlocksAsOneText) {
  const struct {
    std::vector<std::string> tags;
    const char* root;
    std::string want;
  } kCases[] = {
      {{}, "all", doc_.MarshalYAML() + "\n"},
      {{}, "todo", WriteTodoList(doc_.todo) + "\n"},
      {{"-home"}, "todo", WriteTodoList(FilterByTags(doc_.todo, {"-home"})) + "\n"},
  };
  for (const auto& c : kCases) {
    StdoutFs fs(0, 0);
    ASSERT_TRUE(Display(fs, c.tags, c.root).ok()) << c.root;
    // Guards the premise of the write count below: a shorter text could go out in a few writes and
    // prove nothing.
    ASSERT_GT(c.want.size(), 4 * yaml::kBlockSize);
    EXPECT_EQ(fs.written, c.want) << c.root;
    EXPECT_GT(fs.writes, 4) << c.root;
  }
}

TEST_F(DisplayOutput, WriteErrorEndsTheOutput) {
  const struct {
    int err;
    std::string want_error;  // empty: a quiet end
  } kCases[] = {
      {ENOSPC, "write /dev/stdout: no space left on device"},
      {EIO, "write /dev/stdout: input/output error"},
      {EPIPE, ""},  // the reader has gone
  };
  for (const auto& c : kCases) {
    StdoutFs fs(3, c.err);
    const Error e = Display(fs, {}, "all");
    EXPECT_EQ(e.text(), c.want_error) << c.err;
    // Nothing is written after the failed write.
    EXPECT_EQ(fs.writes, 3) << c.err;
    // Compares only as much as got out, so the test does not depend on where the blocks end.
    EXPECT_EQ(fs.written, doc_.MarshalYAML().substr(0, fs.written.size())) << c.err;
    EXPECT_GE(fs.written.size(), 2 * yaml::kBlockSize) << c.err;
  }
}

}  // namespace
}  // namespace lorvex::cli

/*
 * Runs the merge on small YAML documents and compares the marshalled result, the captured log
 * lines and the error text with exact expectations.
 */
#include "cmd/lorvex-cli/edit_merge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace lorvex::cli {
namespace {

// Set during static initialization, before any test body runs.
const bool kUtc = [] { return setenv("TZ", "UTC", 1) == 0; }();

Root Doc(const std::string& yaml) {
  Root root;
  // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
  EXPECT_TRUE(ParseRoot(yaml, &root).ok()) << yaml;
  return root;
}

// The log lines of `text` without their time stamps.
std::vector<std::string> Lines(const std::string& text) {
  // Each line must begin with a 20-character stamp and end in a newline; a line of 50 characters
  // yields its last 30.
  std::vector<std::string> out;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start + 20, end - start - 20));
    start = end + 1;
  }
  return out;
}

TEST(MergeEditedWithMeanwhile, MergesLogsAndCounts) {
  ASSERT_TRUE(kUtc);
  const Root as_read = Doc("todo: [a, b, c]\n");
  // Against the base this changes a, deletes b and adds new.
  std::vector<Todo> edited = Doc("todo: [{todo: a, details: mine}, c, new]\n").todo;
  Root merged;
  IgnoredKeys ignored;
  ::testing::internal::CaptureStderr();
  Error e = MergeEditedWithMeanwhile("t.yaml", "/tmp/edit-lorvex-1", as_read, std::move(edited),
                                     "todo: [{todo: a, details: theirs}, {todo: b, tags: x}, c, "
                                     "other]\n",
                                     &merged, &ignored);
  // Fetched before the assertion below, whose early return would otherwise leave stderr captured.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(merged.MarshalYAML(),
            "todo:\n- todo: a\n  details: mine\n- todo: a\n  details: theirs\n- c\n- new\n- todo: "
            "b\n  tags: x\n- other\nscheduled: []\ndone: []\n");
  // The three items kept are the other run's a, its changed b and its added other; the two
  // conflicts are a and b.
  const std::vector<std::string> want = {
      "t.yaml: conflict with the other run: \"a\" (todo): details changed on both sides, both "
      "versions kept",
      "t.yaml: conflict with the other run: \"b\" (todo): deleted on our side and changed on "
      "theirs, the changed item kept",
      "t.yaml was changed while it was edited: kept 3 items from the other run, 2 conflicts"};
  EXPECT_EQ(Lines(log), want);
}

TEST(MergeEditedWithMeanwhile, ContentThatNoLongerReads) {
  Root merged;
  IgnoredKeys ignored;
  // The empty edited list plays no part, as parsing fails before the merge.
  Error e = MergeEditedWithMeanwhile("t.yaml", "/tmp/edit-lorvex-1", Doc("todo: [a]\n"), {},
                                     "todo: [unclosed\n", &merged, &ignored);
  EXPECT_EQ(e.text(),
            "t.yaml was changed while it was edited and no longer reads: yaml: line 1: did not "
            "find expected ',' or ']'; the edits are kept in /tmp/edit-lorvex-1");
}

}  // namespace
}  // namespace lorvex::cli

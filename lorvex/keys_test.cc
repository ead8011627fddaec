/*
 * Checks that key lookups compare the whole string, letter case and trailing spaces included, and
 * that a non-scalar key is recorded by its tag.
 */
#include "lorvex/keys.h"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

TEST(Keys, MatchedExactly) {
  EXPECT_EQ(ItemKeyOf("todo"), ItemKey::kTodo);
  EXPECT_EQ(ItemKeyOf("subtasks"), ItemKey::kSubtasks);
  EXPECT_EQ(ItemKeyOf("ts"), ItemKey::kTs);
  // "scheduled" names a list of the document but no field of an item, so the two lookups must not
  // share names loosely.
  for (const char* other : {"Todo", "todo ", "tag", "scheduled", "", "TS"}) {
    EXPECT_EQ(ItemKeyOf(other), ItemKey::kNone) << other;
  }
  EXPECT_EQ(RootKeyOf("scheduled"), RootKey::kScheduled);
  EXPECT_EQ(RootKeyOf("done"), RootKey::kDone);
  for (const char* other : {"todos", "Done", "schedule", "details", ""}) {
    EXPECT_EQ(RootKeyOf(other), RootKey::kNone) << other;
  }
}

TEST(Keys, RecordOfAKeyThatIsNoText) {
  yaml::Node seq;
  seq.kind = yaml::Kind::kSequence;
  seq.tag = yaml::Tag::kSeq;
  seq.line = 4;
  yaml::Node text;
  text.tag = yaml::Tag::kStr;
  // A non-empty value alone makes without_value false.
  text.value = "v";
  EXPECT_EQ(IgnoredKeyOf(seq, text), (IgnoredKey{"!!seq", 4, false, {}}));
}

}  // namespace
}  // namespace lorvex

/*
 * Checks the two functions that decide and carry out a finish, Matches and Finish, on lists built
 * in memory, with no file or command line involved. The tables cover which texts some words name
 * and which schedules make an item recur.
 */
#include "cmd/lorvex-done/done.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvex::companion {
namespace {

constexpr int64_t kNow = 1798982400;  // Mon 4 Jan 2027 00:00 UTC

Todo Item(std::string_view text, std::string_view schedule = "") {
  Todo t;
  t.todo = text;
  t.schedule = schedule;
  return t;
}

TEST(MatchesTest, AnEqualTextWinsOverTextsThatHoldTheWords) {
  // "buy milk" stands twice in the first list to show that it counts once, and beside "Buy Milk
  // and eggs" to show that the equal text shuts out the longer one.
  const std::vector<TodoList> lists = {
      {"d/root.yaml", {Item("buy milk"), Item("Buy Milk and eggs"), Item("buy milk")}},
      {"d/work.yaml", {Item("call Bob"), Item("milk the budget")}},
  };
  struct Case {
    std::string words;
    std::vector<Candidate> want;
  };
  const Case cases[] = {
      {"buy milk", {{"d/root.yaml", "buy milk"}}},
      {"EGGS", {{"d/root.yaml", "Buy Milk and eggs"}}},
      {"bob", {{"d/work.yaml", "call Bob"}}},
      {"MILK",
       {{"d/root.yaml", "buy milk"},
        {"d/root.yaml", "Buy Milk and eggs"},
        {"d/work.yaml", "milk the budget"}}},
      {"bread", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Matches(lists, c.words), c.want) << c.words;
  // The same text in two lists is two items.
  const std::vector<TodoList> two = {{"a.yaml", {Item("x")}}, {"b.yaml", {Item("x")}}};
  EXPECT_EQ(Matches(two, "x"), (std::vector<Candidate>{{"a.yaml", "x"}, {"b.yaml", "x"}}));
}

TEST(FinishTest, ARecurringItemLeavesARecordAndGoesToScheduled) {
  struct Case {
    std::string schedule;
    bool recurs;
  };
  // A date, a bare number and "1d" do not recur; "720h" and the five-field line do.
  const Case cases[] = {
      {"", false},   {"2020-01-02", false}, {"1577923200", false},
      {"1d", false}, {"720h", true},        {"0 9 1 * *", true},
  };
  for (const Case& c : cases) {
    Root root;
    root.todo = {Item("a"), Item("pay rent", c.schedule), Item("b")};
    // With "old" already in done, the new record must be appended, at index 1.
    root.done = {Item("old")};
    bool found = false;
    EXPECT_EQ(Finish(&root, "pay rent", kNow, &found), c.recurs) << c.schedule;
    EXPECT_TRUE(found);
    ASSERT_EQ(root.todo.size(), 2u);
    ASSERT_EQ(root.done.size(), 2u);
    EXPECT_EQ(root.done[1].todo, "pay rent");
    EXPECT_EQ(root.done[1].schedule, c.schedule);
    EXPECT_EQ(root.done[1].ts, kNow);
    ASSERT_EQ(root.scheduled.size(), c.recurs ? 1u : 0u) << c.schedule;
    if (c.recurs) {
      EXPECT_EQ(root.scheduled[0].todo, "pay rent");
      EXPECT_EQ(root.scheduled[0].ts, kNow);
    }
  }
  Root root;
  root.todo = {Item("a")};
  // Starts as true so that the check below proves Finish clears it when nothing matches.
  bool found = true;
  EXPECT_FALSE(Finish(&root, "b", kNow, &found));
  EXPECT_FALSE(found);
  EXPECT_EQ(root.todo.size(), 1u);
}

}  // namespace
}  // namespace lorvex::companion

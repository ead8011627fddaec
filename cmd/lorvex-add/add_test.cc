/*
 * Checks where AddItem puts a new item and which other items move. The tests build each Root in
 * memory and pass a fixed stamp, so no list file is involved. Texts reduces a list to its item
 * texts in order, so a comparison covers position as well as content.
 */
#include "cmd/lorvex-add/add.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvex::companion {
namespace {

constexpr int64_t kNow = 1798982400;  // Mon 4 Jan 2027 00:00 UTC

Todo Item(std::string_view text, std::string_view schedule = "", int64_t ts = 0) {
  Todo t;
  t.todo = text;
  t.schedule = schedule;
  t.ts = ts;
  return t;
}

std::vector<std::string> Texts(const std::vector<Todo>& list) {
  std::vector<std::string> texts;
  texts.reserve(list.size());
  for (const Todo& t : list) texts.emplace_back(t.todo.view());
  return texts;
}

TEST(AddItemTest, GoesToTodoOrScheduledAndMovesNoOtherItem) {
  struct Case {
    std::string schedule;
    Added added;
    std::vector<std::string> todo;
    std::vector<std::string> scheduled;
  };
  // No schedule, one still to come, a date already past, and 30 February, which no calendar has:
  // only the second sends the item to scheduled.
  const Case cases[] = {
      {"", Added::kTodo, {"pay rent", "came due", "new"}, {"waits"}},
      {"72h", Added::kScheduled, {"pay rent", "came due"}, {"waits", "new"}},
      {"2020-01-02", Added::kTodo, {"pay rent", "came due", "new"}, {"waits"}},
      {"0 0 30 2 *", Added::kTodo, {"pay rent", "came due", "new"}, {"waits"}},
  };
  for (const Case& c : cases) {
    // A fresh document for each case, because AddItem changes both lists.
    Root root;
    // A recurring item in todo stays there: adding is no edit of it.
    root.todo = {Item("pay rent", "720h")};
    root.scheduled = {Item("waits", "720h", kNow), Item("came due", "0")};
    EXPECT_EQ(AddItem(&root, Item("new", c.schedule), kNow), c.added) << c.schedule;
    EXPECT_EQ(Texts(root.todo), c.todo) << c.schedule;
    EXPECT_EQ(Texts(root.scheduled), c.scheduled) << c.schedule;
    if (c.added == Added::kScheduled) {
      EXPECT_EQ(root.scheduled.back().ts, kNow);
    }
  }
}

TEST(AddItemTest, ATextInTodoAlreadyIsADuplicate) {
  Root root;
  root.todo = {Item("buy bread")};
  root.scheduled = {Item("came due", "0")};
  // The 72h schedule would have sent this item to scheduled, but the text check comes first.
  EXPECT_EQ(AddItem(&root, Item("buy bread", "72h"), kNow), Added::kDuplicate);
  EXPECT_EQ(AddItem(&root, Item("came due"), kNow), Added::kDuplicate);
  EXPECT_EQ(Texts(root.todo), (std::vector<std::string>{"buy bread", "came due"}));
  EXPECT_TRUE(root.scheduled.empty());
  // Only todo counts: a text waiting in scheduled can be added again.
  root.scheduled = {Item("water the plants", "72h", kNow)};
  EXPECT_EQ(AddItem(&root, Item("water the plants"), kNow), Added::kTodo);
}

}  // namespace
}  // namespace lorvex::companion

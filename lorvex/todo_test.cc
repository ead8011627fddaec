/*
 * Drives items through the list-level functions, so that one item always passes through the whole
 * path: text to item by ReadTodoList, item to text by WriteTodoList. Tables pair an item with its
 * exact YAML, or a broken YAML text with its exact error, so any change of wording or layout shows
 * here. The printed form and the comparison are checked on items built in memory. Date texts
 * depend on the local zone, which has to be set before anything loads it.
 */
#include "lorvex/todo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace lorvex {
namespace {

// Every test here runs in UTC, fixed before the local zone is first loaded.
const bool kUtc = [] { return setenv("TZ", "UTC", 1) == 0; }();

Todo Item(std::string_view text) {
  Todo t;
  t.todo = text;
  return t;
}

TEST(TodoForms, WrittenAsItemList) {
  ASSERT_TRUE(kUtc);
  struct Case {
    const char* name;
    Todo todo;
    const char* yaml;
  };
  Todo mapping = Item("call the bank");
  mapping.details = "ask about the fee";
  mapping.tags = "home";
  Todo flagged = Item("water the plants");
  flagged.schedule = "72h";
  flagged.ts = 1646471223;
  // With the flag on, a timestamp that is not 0 is written as it stands; the clock is not asked.
  flagged.writeTS = true;
  Todo unflagged_ts = Item("old");
  // The bare form is chosen by the flag and not by ts, so this item stays bare although it has a
  // timestamp.
  unflagged_ts.ts = 1646471223;
  Todo nested = Item("renovate");
  nested.subtasks.push_back(Item("paint the hall"));
  Todo floor = Item("new floor");
  floor.details = "oak\nnot pine";
  // The details force the mapping form here, and a timestamp whose flag is off must be left out of
  // that form too.
  floor.ts = 5;
  floor.writeTS = false;
  nested.subtasks.push_back(floor);
  Todo empty_with_details = Item("");
  empty_with_details.details = "d";
  Todo tags_only = Item("t");
  tags_only.tags = "x";
  const Case cases[] = {
      {"bare", Item("buy milk"), "- buy milk\n"},
      {"mapping", mapping, "- todo: call the bank\n  details: ask about the fee\n  tags: home\n"},
      {"flag on", flagged,
       "- todo: water the plants\n  schedule: 72h\n  ts: Sat Mar  5 09:07:03 UTC 2022\n"},
      {"ts without flag is dropped", unflagged_ts, "- old\n"},
      {"subtasks", nested,
       "- todo: renovate\n  subtasks:\n  - paint the hall\n  - todo: new floor\n"
       "    details: |-\n      oak\n      not pine\n"},
      {"quoted word", Item("yes"), "- \"yes\"\n"},
      {"empty text", Item(""), "- \"\"\n"},
      {"empty text with details", empty_with_details, "- todo: \"\"\n  details: d\n"},
      {"tags only", tags_only, "- todo: t\n  tags: x\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteTodoList({c.todo}), c.yaml) << c.name;
  }
  EXPECT_EQ(WriteTodoList({}), "[]\n");
}

TEST(TodoForms, FlagOnWithoutTimestampWritesCurrentTime) {
  Todo t = Item("x");
  t.writeTS = true;
  // The writer takes the time from the clock, so the test can only bracket it between two readings
  // in whole seconds.
  const std::time_t before = std::time(nullptr);
  const std::string yaml = WriteTodoList({t});
  std::vector<Todo> back;
  ASSERT_TRUE(ReadTodoList(yaml, &back).ok());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_GE(back[0].ts, before);
  EXPECT_LE(back[0].ts, std::time(nullptr));
  // The time went into the text alone; the item still has none.
  EXPECT_EQ(t.ts, 0);
}

TEST(TodoForms, Read) {
  std::vector<Todo> list;
  ASSERT_TRUE(ReadTodoList("- 0x10\n- ~\n-\n- todo: a\n  unknown: dropped\n  ts: 0x10\n"
                           "- details: no text\n  ts: 16.9\n- todo: b\n  ts:\n",
                           &list)
                  .ok());
  ASSERT_EQ(list.size(), 6u);
  // A bare scalar stays as spelt, while the same 0x10 under ts below is read as the number 16.
  EXPECT_EQ(list[0].todo, "0x10");
  EXPECT_EQ(list[1].todo, "");
  EXPECT_EQ(list[2].todo, "");
  EXPECT_EQ(list[3].todo, "a");
  EXPECT_EQ(list[3].ts, 16);
  EXPECT_EQ(list[4].todo, "");
  EXPECT_EQ(list[4].details, "no text");
  // Fractions are cut toward zero, not rounded: 16.9 gives 16.
  EXPECT_EQ(list[4].ts, 16);
  EXPECT_EQ(list[5].ts, 0);
  // Written straight back, these items would lose their timestamps: list[3] would become "- a".
  for (const Todo& t : list) EXPECT_FALSE(t.writeTS);
}

TEST(TodoForms, ReadErrors) {
  struct Case {
    const char* yaml;
    const char* error;
  };
  const Case cases[] = {
      {"- [a, b]\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into an item"},
      {"- todo: a\n  details: {x: y}\n- todo: [z]\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!map into a text\n"
       "  line 3: cannot unmarshal !!seq into a text"},
      {"- todo: a\n  subtasks: hello world again\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `hello w...` into "
       "a list of items"},
      {"a: 1\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!map into a list of items"},
      {"12345\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `12345` into "
       "a list of items"},
      {"- todo: a\n  ts: {x: 1}\n", "illegal TS"},
      {"- todo: a\n  ts: [1]\n", "illegal TS"},
  };
  for (const Case& c : cases) {
    std::vector<Todo> list;
    Error e = ReadTodoList(c.yaml, &list);
    EXPECT_EQ(e.text(), c.error) << c.yaml;
  }
  std::vector<Todo> list;
  // The quotes make the first value a string, so its digits are not taken as a number; both values
  // fail as date texts, which must start with a weekday.
  for (const char* bad_date :
       {"- todo: a\n  ts: \"1646471223\"\n", "- todo: a\n  ts: 2022-03-05\n"}) {
    Error e = ReadTodoList(bad_date, &list);
    ASSERT_FALSE(e.ok()) << bad_date;
    EXPECT_EQ(e.text().rfind("yaml: ", 0), std::string::npos) << e.text();
  }
}

TEST(TodoPrintedForm, ShowsEveryField) {
  Todo t = Item("buy milk");
  t.tags = "home";
  // Empty fields keep their separators: the empty details and schedule leave three spaces before
  // "home".
  EXPECT_EQ(PrintedForm(t), "{buy milk   home [] 0 false}");
  Todo parent = Item("p");
  parent.subtasks.push_back(Item("a"));
  Todo b = Item("b");
  b.details = "d";
  parent.subtasks.push_back(b);
  parent.ts = 7;
  parent.writeTS = true;
  EXPECT_EQ(PrintedForm(parent), "{p    [{a    [] 0 false} {b d   [] 0 false}] 7 true}");
}

TEST(TodoEquals, IgnoresOnlyTheFlag) {
  Todo a = Item("x");
  Todo b = a;
  b.writeTS = true;
  EXPECT_TRUE(a.Equals(b));
  b.ts = 1;
  EXPECT_FALSE(a.Equals(b));
  // Copied from a, not b, so that the subtask is the only difference.
  Todo c = a;
  c.subtasks.push_back(Item("s"));
  EXPECT_FALSE(a.Equals(c));
  EXPECT_TRUE(equalTodoSlices({}, {}));
  EXPECT_FALSE(equalTodoSlices({a}, {}));
}

}  // namespace
}  // namespace lorvex

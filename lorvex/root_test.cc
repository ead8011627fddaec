/*
 * Checks how a list document is read, written, compared, merged and rearranged. Most tests build a
 * Root from Item or from YAML text, run one operation and compare either the exact text or,
 * through Texts, the order of the items. Expected timestamps are spelled in UTC, so the zone is
 * set during static initialization, before main runs a test. Writing is checked in one string and
 * through BlockSink, which must give the same bytes. The Merger tests hold it to the result of
 * calling Root::MergeIn document after document. The last groups cover merge keys, which error
 * wins, and the record of keys that name no field.
 */
#include "lorvex/root.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "lorvex/root_testing.h"

namespace lorvex {
namespace {

using roottest::Item;
using roottest::VariedItems;

const bool kUtc = [] { return setenv("TZ", "UTC", 1) == 0; }();

std::vector<std::string> Texts(const std::vector<Todo>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const Todo& t : list) out.push_back(t.todo.str());
  return out;
}

using Texts_t = std::vector<std::string>;

// Digits alone are an absolute due time, and 0 stands for the current time cut to the second.
// ScheduleTriggered reads the clock again after that and asks for a strictly later moment.
constexpr const char* kDue = "0";             // due at once
constexpr const char* kLater = "2999-01-01";  // never due in these tests

TEST(RootRead, EmptyAndPartialDocuments) {
  ASSERT_TRUE(kUtc);
  for (const char* empty : {"", "# only a comment\n", "~\n", "\n\n"}) {
    Root r;
    ASSERT_TRUE(ParseRoot(empty, &r).ok()) << empty;
    EXPECT_EQ(r.MarshalYAML(), "todo: []\nscheduled: []\ndone: []\n") << empty;
  }
  Root r;
  ASSERT_TRUE(ParseRoot("todo:\n- a\nnotes: dropped\nTodo: [ignored]\ntodo: [b]\n", &r).ok());
  EXPECT_EQ(r.MarshalYAML(), "todo:\n- b\nscheduled: []\ndone: []\n");
}

TEST(RootRead, TypeErrors) {
  struct Case {
    const char* yaml;
    const char* error;
  };
  const Case cases[] = {
      {"- a\n- b\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into a list file (a mapping "
       "with todo, scheduled and done): put a line \"todo:\" above the items"},
      {"hello\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `hello` into a list file (a "
       "mapping with todo, scheduled and done)"},
      {"\"\\e[2J\\nx\"\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `\\e[2J\\nx` into a list file "
       "(a mapping with todo, scheduled and done)"},
      {"todo: \"\\e[2J\\nabcdef\"\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `\\e[2J\\nab...` into a list "
       "of items"},
      {"todo: text\ndone: {a: b}\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `text` into a list of items\n"
       "  line 2: cannot unmarshal !!map into a list of items"},
  };
  for (const Case& c : cases) {
    Root r;
    EXPECT_EQ(ParseRoot(c.yaml, &r).text(), c.error) << c.yaml;
  }
}

TEST(RootWrite, SetsFlagsInPlaceAndStampsScheduledAndDone) {
  Root r;
  r.todo = {Item("a", "", 99)};
  // The flag starts out opposite to what writing must leave, as do those of the scheduled and done
  // items. Once it is cleared, the ts of 99 is not written and the item shrinks to the bare "- a".
  r.todo[0].writeTS = true;
  r.scheduled = {Item("s", "72h", 1646471223)};
  r.done = {Item("d", "", 1646471223)};
  EXPECT_EQ(r.MarshalYAML(),
            "todo:\n- a\nscheduled:\n- todo: s\n  schedule: 72h\n  ts: Sat Mar  5 09:07:03 UTC "
            "2022\ndone:\n- todo: d\n  ts: Sat Mar  5 09:07:03 UTC 2022\n");
  EXPECT_FALSE(r.todo[0].writeTS);
  EXPECT_TRUE(r.scheduled[0].writeTS);
  EXPECT_TRUE(r.done[0].writeTS);
  // Written afterwards as an item list, the scheduled items keep their stamps.
  EXPECT_EQ(WriteTodoList(r.scheduled),
            "- todo: s\n  schedule: 72h\n  ts: Sat Mar  5 09:07:03 UTC 2022\n");
}

// Keeps the blocks handed to it.
class BlockSink final : public yaml::Sink {
 public:
  // Copies the bytes, so what is kept does not depend on the writer's buffer after the call.
  bool Take(std::string_view block) override {
    blocks.emplace_back(block);
    return true;
  }
  std::string Joined() const {
    std::string all;
    for (const std::string& b : blocks) all += b;
    return all;
  }
  std::vector<std::string> blocks;
};

TEST(RootWrite, InBlocksSameAsWhole) {
  Root r;
  r.todo = VariedItems(3000, 1);
  r.scheduled = VariedItems(2000, 2);
  r.done = VariedItems(1000, 3);
  const std::string whole = r.MarshalYAML();
  // Guards the test itself: a text too short to be cut, or one lacking some quoting form, would
  // let the comparisons below pass without trying what they are for.
  ASSERT_GT(whole.size(), 4 * yaml::kBlockSize);
  for (const char* form : {"!!binary ", "details: |", "details: \"", "todo: '", "subtasks:\n"}) {
    ASSERT_NE(whole.find(form), std::string::npos) << form;
  }
  BlockSink sink;
  r.MarshalYAML(sink);
  EXPECT_GT(sink.blocks.size(), 4u);
  EXPECT_EQ(sink.Joined(), whole);
  // The lists are written with the flags MarshalYAML has just set, so the scheduled and done items
  // carry their stamps here too.
  for (const std::vector<Todo>* list : {&r.todo, &r.scheduled, &r.done}) {
    BlockSink list_sink;
    WriteTodoList(*list, list_sink);
    EXPECT_GT(list_sink.blocks.size(), 1u);
    EXPECT_EQ(list_sink.Joined(), WriteTodoList(*list));
  }
  const struct {
    Root root;
    std::string want;
  } kSmall[] = {
      {Root(), "todo: []\nscheduled: []\ndone: []\n"},
      {Root{{Item("a")}, {}, {}}, "todo:\n- a\nscheduled: []\ndone: []\n"},
  };
  for (const auto& c : kSmall) {
    // Writing sets flags in place, so it needs a Root that is not const.
    Root copy = c.root;
    BlockSink small;
    copy.MarshalYAML(small);
    EXPECT_EQ(small.blocks, std::vector<std::string>{c.want});
  }
  // An empty list still yields one block, not none.
  BlockSink empty;
  WriteTodoList({}, empty);
  EXPECT_EQ(empty.blocks, std::vector<std::string>{"[]\n"});
}

// Writing leaves a zero ts at 0 in memory, yet the text reads back with a nonzero one. A document
// that lacks a timestamp therefore does not equal its own round trip.
TEST(RootWrite, MissingTimestampIsNotEqualAfterReadingBack) {
  Root r;
  r.scheduled = {Item("s", "72h")};
  const std::string yaml = r.MarshalYAML();
  EXPECT_EQ(r.scheduled[0].ts, 0);
  Root back;
  ASSERT_TRUE(ParseRoot(yaml, &back).ok());
  EXPECT_NE(back.scheduled[0].ts, 0);
  EXPECT_FALSE(back.Equals(r));
}

TEST(RootEquals, OrderMattersFlagsDoNot) {
  Root a, b;
  a.todo = {Item("x"), Item("y")};
  b.todo = {Item("y"), Item("x")};
  EXPECT_FALSE(a.Equals(b));
  b.todo = a.todo;
  b.todo[0].writeTS = true;
  EXPECT_TRUE(a.Equals(b));
}

TEST(RootMergeIn, AppendsMissingTextsPerList) {
  Root root, root2;
  root.todo = {Item("same"), Item("dup"), Item("dup")};
  root.todo[0].details = "kept";
  root2.todo = {Item("same"), Item("new"), Item("new"), Item("Same"), Item("same ")};
  root2.todo[0].details = "dropped";
  root2.todo[1].writeTS = true;
  root2.done = {Item("same")};
  root.MergeIn(root2);
  EXPECT_EQ(Texts(root.todo), (Texts_t{"same", "dup", "dup", "new", "Same", "same "}));
  EXPECT_EQ(root.todo[0].details, "kept");
  EXPECT_TRUE(root.todo[3].writeTS);
  EXPECT_EQ(Texts(root.done), Texts_t{"same"});
  EXPECT_EQ(root2.todo.size(), 5u);
  // Merging a document into itself finds each text present and adds nothing.
  root.MergeIn(root);
  EXPECT_EQ(root.todo.size(), 6u);
}

// The walk goes from the last item to the first, and the last item takes the place of one that
// leaves. In the first case M leaves K L M N O, giving K L O N; then K leaves and N takes its
// place, giving N L O. The moved items are appended as met, hence M before K.
TEST(RootMoves, ScheduledToTodoFillsHolesFromTheEnd) {
  struct Case {
    Texts_t todo;
    std::vector<std::pair<std::string, bool>> scheduled;  // text, due
    Texts_t want_todo;
    Texts_t want_scheduled;
  };
  const Case cases[] = {
      {{"X"},
       {{"K", true}, {"L", false}, {"M", true}, {"N", false}, {"O", false}},
       {"X", "M", "K"},
       {"N", "L", "O"}},
      {{}, {{"K", false}, {"L", true}, {"M", false}, {"N", true}}, {"N", "L"}, {"K", "M"}},
      {{}, {{"K", true}, {"L", true}, {"M", true}}, {"M", "L", "K"}, {}},
      {{}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    Root r;
    for (const auto& t : c.todo) r.todo.push_back(Item(t));
    for (const auto& [text, due] : c.scheduled) {
      r.scheduled.push_back(Item(text, due ? kDue : kLater));
    }
    r.MoveScheduledToTodo();
    EXPECT_EQ(Texts(r.todo), c.want_todo);
    EXPECT_EQ(Texts(r.scheduled), c.want_scheduled);
  }
}

// The walk also starts at the end, so T, S and P are appended in that order, but the items left
// behind keep theirs: filling P's place with the last item would give R, Q. An item with no
// schedule stays, as does one already due.
TEST(RootMoves, TodoToScheduledWalksFromTheEnd) {
  Root r;
  r.todo = {Item("P", kLater), Item("Q"), Item("R", kDue), Item("S", kLater), Item("T", kLater)};
  r.scheduled = {Item("Z")};
  r.MoveTodoToScheduled();
  EXPECT_EQ(Texts(r.todo), (Texts_t{"Q", "R"}));
  EXPECT_EQ(Texts(r.scheduled), (Texts_t{"Z", "T", "S", "P"}));
}

TEST(RootMoves, Consequences) {
  Root r;
  r.todo = {Item("unusable", "1d")};
  r.scheduled = {Item("no schedule"), Item("never occurs", "0 0 30 2 *", 1646471223),
                 Item("kept ts", kDue, 1646471223)};
  Todo sub = Item("parent");
  sub.subtasks.push_back(Item("child", kLater));
  r.todo.push_back(sub);
  r.done = {Item("done due", kDue)};
  r.AutoMove();
  EXPECT_EQ(Texts(r.todo), (Texts_t{"parent", "kept ts", "never occurs"}));
  EXPECT_EQ(Texts(r.scheduled), (Texts_t{"no schedule", "unusable"}));
  EXPECT_EQ(r.todo[1].ts, 1646471223);
  EXPECT_EQ(Texts(r.done), Texts_t{"done due"});
  r.AutoMove();
  EXPECT_EQ(Texts(r.scheduled), (Texts_t{"no schedule", "unusable"}));
}

}  // namespace
}  // namespace lorvex

namespace lorvex {
namespace {

TEST(Merger, SameAsMergeInCallAfterCall) {
  std::vector<Root> docs(3);
  docs[0].todo = {Item("a"), Item("b"), Item("a")};
  docs[1].todo = {Item("b"), Item("c"), Item("a long text that does not fit a short string")};
  docs[1].done = {Item("a")};
  docs[2].todo = {Item("c"), Item("a long text that does not fit a short string"), Item("d")};
  docs[2].scheduled = {Item("s"), Item("s")};
  Root one_by_one, merged;
  for (const Root& d : docs) one_by_one.MergeIn(d);
  {
    Merger merger(&merged);
    // The loop variable is a copy, so moving from it leaves docs whole.
    for (Root d : docs) merger.MergeIn(std::move(d));
  }
  EXPECT_TRUE(merged.Equals(one_by_one));
  EXPECT_EQ(Texts(merged.todo),
            (Texts_t{"a", "b", "c", "a long text that does not fit a short string", "d"}));
  EXPECT_EQ(Texts(merged.scheduled), Texts_t{"s"});
}

// A text twice in one list of one document, with other fields the second
// time, is told; the same item twice, or a text an earlier document holds,
// is not.
TEST(Merger, TellsASecondVersionWithinOneDocument) {
  auto with_details = [](const char* text, const char* details) {
    Todo t = Item(text);
    t.details = details;
    return t;
  };
  struct Case {
    const char* name;
    std::vector<Todo> first_todo, first_done, second_todo;
    bool told_first, told_second;
    std::string text, list;
  };
  const Case cases[] = {
      {"same item twice", {Item("a"), Item("a")}, {}, {}, false, false, "", ""},
      {"two versions in todo",
       {Item("a"), with_details("a", "x")},
       {},
       {},
       true,
       false,
       "a",
       "todo"},
      {"two versions in done",
       {},
       {Item("d"), with_details("d", "x")},
       {},
       true,
       false,
       "d",
       "done"},
      {"the text in an earlier document",
       {Item("a")},
       {},
       {with_details("a", "x")},
       false,
       false,
       "",
       ""},
      {"two versions in the later document",
       {Item("b")},
       {},
       {Item("c"), with_details("c", "x"), Item("c")},
       false,
       true,
       "c",
       "todo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Root merged, first, second;
    first.todo = c.first_todo;
    first.done = c.first_done;
    second.todo = c.second_todo;
    Merger merger(&merged);
    Merger::SecondVersion told{"", ""};
    merger.MergeIn(std::move(first));
    EXPECT_EQ(merger.TakeSecondVersion(&told), c.told_first);
    merger.MergeIn(second);
    EXPECT_EQ(merger.TakeSecondVersion(&told), c.told_second);
    EXPECT_EQ(told.text, c.text);
    EXPECT_EQ(std::string(told.list), c.list);
  }
}

}  // namespace
}  // namespace lorvex

namespace lorvex {
namespace {

TEST(RootRead, TopLevelMergeKeysAndRepeatedKeys) {
  Root r;
  ASSERT_TRUE(ParseRoot("base: &b\n  todo: [from base]\n  done: [kept]\n"
                        "<<: *b\ntodo: [own]\ntodo: [later wins]\n",
                        &r)
                  .ok());
  EXPECT_EQ(Texts(r.todo), Texts_t{"later wins"});
  EXPECT_EQ(Texts(r.done), Texts_t{"kept"});
}

// A bad timestamp does not end the reading at once: the unclosed sequence after it is still found,
// and its syntax error is the one returned. Without it the timestamp error comes through.
TEST(RootRead, SyntaxErrorAfterTimestampErrorStillWins) {
  Root r;
  const Error e = ParseRoot("todo:\n- todo: a\n  ts: {x: 1}\n- [unclosed\n", &r);
  EXPECT_EQ(e.text().rfind("yaml: line ", 0), 0u) << e.text();
  EXPECT_EQ(ParseRoot("todo:\n- todo: a\n  ts: {x: 1}\n", &r).text(), "illegal TS");
}

}  // namespace
}  // namespace lorvex

namespace lorvex {
namespace {

TEST(RootRead, KeysThatNameNoFieldAreRecordedWithTheirLines) {
  struct Case {
    const char* name;
    const char* yaml;
    IgnoredKeys want;
  };
  // The third field is true when the key stands with no value at all; a written null or an empty
  // string leaves it false. The fourth is the tags text as joined so far: "home,shop,garden"
  // inside braces reads as tags "home" and two keys without values, recorded with "home,shop" and
  // "home,shop,garden". In the last line of that case "b: 1" has a value and breaks the chain, so
  // "c" carries no joined text. A key that is itself a mapping is recorded by its tag.
  const Case cases[] = {
      {"none", "todo:\n- a\n- todo: b\n  tags: x\ndone: []\n", {}},
      {"without a value",
       "todo:\n- buy milk:\n- {x: ~}\n- {y: \"\"}\n",
       {{"buy milk", 2, true}, {"x", 3}, {"y", 4}}},
      {"top level, streamed and not",
       "todos:\n- a\nnotes: text\n{k: v}: 1\ntodo: []\n",
       {{"todos", 1}, {"notes", 3}, {"!!map", 4}}},
      {"letter case counts", "Todo: [a]\ntodo: [b]\n", {{"Todo", 1}}},
      {"in items and subtasks, in line order",
       "scheduled:\n- todo: a\n  detials: chapter\n  tag: reading\n"
       "  subtasks:\n  - todo: s\n    when: later\ntodo:\n- inbox: sort the mail\n",
       {{"detials", 3}, {"tag", 4}, {"when", 7}, {"inbox", 9}}},
      {"each time it stands", "todo:\n- {x: 1}\n- {x: 2}\n", {{"x", 2}, {"x", 3}}},
      {"through a merge key", "base: &b\n  todo: [a]\n<<: *b\n", {{"base", 1}}},
      // Keys on the line of the tags only in "{...}", where a comma split them.
      {"tags a comma split",
       "todo:\n- {todo: ink, tags: home,shop,garden}\n- todo: b\n  tags: x\n  shop:\n"
       "- {tags: a, b: 1, c}\n",
       {{"shop", 2, true, "home,shop"},
        {"garden", 2, true, "home,shop,garden"},
        {"shop", 5, true},
        {"b", 6},
        {"c", 6, true}}},
      {"tags a comma split, read through the tree",
       "todo:\n- &a {todo: ink, tags: home,shop}\n",
       {{"shop", 2, true, "home,shop"}}},
  };
  for (const Case& c : cases) {
    Root r;
    // The stale entry must be gone afterwards: the reader replaces what the caller's list held.
    IgnoredKeys got = {{"stale", 99}};
    ASSERT_TRUE(ParseRoot(c.yaml, &r, &got).ok()) << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// The unknown key is met before the error in both documents, yet none is handed out once reading
// fails, whether from a wrong type or a bad timestamp.
TEST(RootRead, NoKeysRecordedAfterAnError) {
  Root r;
  IgnoredKeys got;
  EXPECT_FALSE(ParseRoot("notes: 1\ntodo: scalar\n", &r, &got).ok());
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(ParseRoot("todo:\n- {x: 1, ts: {a: 1}}\n", &r, &got).ok());
  EXPECT_TRUE(got.empty());
}

TEST(TodoListRead, KeysThatNameNoFieldAreRecordedWithTheirLines) {
  std::vector<Todo> list;
  IgnoredKeys got;
  ASSERT_TRUE(ReadTodoList("- buy milk\n- todo: read\n  tag: reading\n  detials: civil time\n"
                           "- inbox: sort the mail\n",
                           &list, &got)
                  .ok());
  EXPECT_EQ(got, (IgnoredKeys{{"tag", 3}, {"detials", 4}, {"inbox", 5}}));
  ASSERT_EQ(list.size(), 3u);
  // An item whose only key is unknown still counts as an item, with an empty text.
  EXPECT_EQ(list[2].todo, "");
  ASSERT_TRUE(ReadTodoList("[]\n", &list, &got).ok());
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace lorvex

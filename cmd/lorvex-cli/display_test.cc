#include "cmd/lorvex-cli/display.h"

#include <gtest/gtest.h>

namespace lorvex::cli {
namespace {

TEST(LowerCase, SimpleMappingAndReplacement) {
  const std::pair<std::string, std::string> cases[] = {
      {"Buy MILK", "buy milk"},
      {"ÄÖÜ ΣΑΣ", "äöü σασ"},  // simple mapping: no final sigma
      {"İ", "i"},              // U+0130: the simple mapping, not the full "i" + combining dot
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\xc3", "\xef\xbf\xbd"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(LowerCase(in), want) << in;
}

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
  report.subtasks = {Tagged("ask about the milk", "")};
  Todo apples = Tagged("\xc3\x84pfel", "");  // "Äpfel"
  apples.details = "from the market";
  Todo stamped = Tagged("stamped", "");
  stamped.ts = 1646472423;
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

}  // namespace
}  // namespace lorvex::cli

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

Todo Tagged(std::string text, std::string tags) {
  Todo t;
  t.todo = std::move(text);
  t.tags = std::move(tags);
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
    for (const Todo& t : FilterByTags(list, c.tags)) got.push_back(t.todo);
    EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.tags);
  }
}

}  // namespace
}  // namespace lorvex::cli

/*
 * Checks the hints through ParseRoot and ReadTodoList, so a hint must be both worded right and
 * attached by the reader. The expected texts include the parser's own first line, and a change to
 * either wording fails here. Each table also holds inputs that must get no hint; an empty expected
 * text means that the reading succeeds.
 */
#include "lorvex/hints.h"

#include <gtest/gtest.h>

#include "lorvex/root.h"
#include "lorvex/todo.h"

namespace lorvex {
namespace {

TEST(Hints, TabIndentationIsNamedAfterTheSyntaxError) {
  struct Case {
    const char* name;
    const char* yaml;
    const char* want;
  };
  const Case cases[] = {
      {"tab before a key", "todo:\n- todo: call the bank\n\tdetails: ask about the fee\n",
       "yaml: line 3: found a tab character that violates indentation\n"
       "  line 3 is indented with a tab: YAML indents with spaces only"},
      {"tab after spaces", "todo:\n  \t- a\n",
       "yaml: line 2: found character that cannot start any token\n"
       "  line 2 is indented with a tab: YAML indents with spaces only"},
      {"no tab", "todo: [a\n", "yaml: line 1: did not find expected ',' or ']'"},
      {"a tab inside a text is no indentation", "todo:\n- a\tb\n- [x\n",
       "yaml: line 3: did not find expected ',' or ']'"},
  };
  for (const Case& c : cases) {
    Root r;
    EXPECT_EQ(ParseRoot(c.yaml, &r).text(), c.want) << c.name;
  }
}

TEST(Hints, EmptyListLineAboveItems) {
  struct Case {
    const char* name;
    const char* yaml;
    const char* want;
  };
  // The hint needs both a syntax error and a first line of "[]": the second row lacks the error,
  // the third the line.
  const Case cases[] = {
      {"items typed under the []", "[]\n- buy milk\n- todo: call the bank\n",
       "yaml: line 2: did not find expected <document start>\n"
       "  the first line \"[]\" is the empty list the copy began as: delete that line and keep "
       "the items below it"},
      {"the [] alone reads", "[]\n\n", ""},
      {"other syntax errors", "- [x\n", "yaml: line 1: did not find expected ',' or ']'"},
  };
  for (const Case& c : cases) {
    std::vector<Todo> list;
    EXPECT_EQ(ReadTodoList(c.yaml, &list).text(), c.want) << c.name;
  }
}

TEST(Hints, TagsAsASequence) {
  Root r;
  EXPECT_EQ(ParseRoot("todo:\n- todo: fix the tap\n  tags: [home, plumbing]\n"
                      "- todo: b\n  tags:\n  - x\n",
                      &r)
                .text(),
            "yaml: unmarshal errors:\n"
            "  line 3: cannot unmarshal !!seq into a text\n"
            "  line 6: cannot unmarshal !!seq into a text\n"
            "  tags are one text: write several as home,plumbing");
}

TEST(Hints, ConflictMarkersOfGitsTextMerge) {
  // Begins after the line number, which differs from row to row.
  constexpr const char* kAdvice =
      " opens a conflict of git's text merge (<<<<<<<, =======, >>>>>>>): lorvex-merge-driver "
      "did not merge this file\n"
      "  keep the lines you want and delete the three marker lines, then register the driver for "
      "the lists: lorvex-sync -setup (man lorvex-merge-driver tells how by hand)";
  struct Case {
    const char* name;
    const char* yaml;
    std::string want;
  };
  const Case cases[] = {
      {"markers in a list",
       "todo:\n- a\n<<<<<<< HEAD\n- buy milk\n=======\n- buy bread\n>>>>>>> theirs\n",
       std::string("yaml: line 4: could not find expected ':'\n  line 3") + kAdvice},
      {"markers with CRLF line ends, the bare opening marker",
       "todo:\r\n<<<<<<<\r\n- a\r\n=======\r\n- b\r\n>>>>>>>\r\n",
       std::string("yaml: line 3: could not find expected ':'\n  line 2") + kAdvice},
      {"a type error", "<<<<<<< HEAD\n",
       std::string("yaml: unmarshal errors:\n  line 1: cannot "
                   "unmarshal !!str `<<<<<<<...` into a list "
                   "file (a mapping with todo, scheduled and done)\n  line 1") +
           kAdvice},
      {"eight angles open no conflict", "todo:\n- a\n<<<<<<<< x\n- b\n",
       "yaml: line 4: could not find expected ':'"},
      {"a file that reads needs no advice", "todo:\n- \"<<<<<<< a\"\n", ""},
  };
  for (const Case& c : cases) {
    Root r;
    EXPECT_EQ(ParseRoot(c.yaml, &r).text(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace lorvex

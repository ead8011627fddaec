// Items for the tests of writing documents.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lorvex/todo.h"

namespace lorvex::roottest {

inline Todo Item(std::string_view text, std::string_view schedule = "", TS ts = 0) {
  Todo t;
  t.todo = text;
  t.schedule = schedule;
  t.ts = ts;
  return t;
}

// Items in every form the writer has: bare and mapping, folded, quoted,
// literal and !!binary texts, subtasks, each with a timestamp of its own.
inline std::vector<Todo> VariedItems(int n, int seed) {
  std::vector<Todo> list;
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(seed) + "." + std::to_string(i);
    Todo t = Item("item " + k, "", 1646471223 + i);
    switch (i % 6) {
      case 0:
        break;
      case 1:
        t.todo += " with a text long enough to fold past the width of eighty columns, " + k;
        t.tags = "home,work";
        break;
      case 2:
        t.details = "first line\n  indented line\n\nafter an empty line " + k + "\n";
        t.schedule = "0 9 * * 1-5";
        break;
      case 3:
        t.todo = "'quoted: " + k + "' #not a comment";
        t.details = "\ttab and \x7f";
        break;
      case 4:
        t.todo = "bytes \xff\xfe " + k;
        break;
      case 5:
        t.subtasks = {Item("sub " + k), Item("sub two " + k, "72h", 1646471223)};
        t.subtasks[1].writeTS = true;
        break;
    }
    list.push_back(std::move(t));
  }
  return list;
}

}  // namespace lorvex::roottest

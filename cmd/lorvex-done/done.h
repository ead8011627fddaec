// lorvex-done: finishes one item of the todo lists from the command line.
//
//   lorvex-done [-f TARGET] [-dry] TEXT...
//
// The words after the options, joined by single spaces, name the item: the
// one whose text equals them, else the one whose text holds them without
// regard to letter case, in the todo lists of TARGET (every entry of a
// directory). Only the list that holds it is rewritten.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lorvex/root.h"
#include "lorvex/todo.h"

namespace lorvex::companion {

// An item of todo that the words may name.
struct Candidate {
  std::string path;  // the list that holds it
  std::string text;
  bool operator==(const Candidate&) const = default;
};

// The todo list of one list file.
struct TodoList {
  std::string path;
  std::vector<Todo> todo;
};

// The items of `lists` that `words` name: those whose text equals them,
// or, when there are none, those whose text holds them without regard to
// case. Items of one list with the same text count once.
std::vector<Candidate> Matches(const std::vector<TodoList>& lists, std::string_view words);

// Finishes the first item of root->todo whose text is `text`, if any
// (*found). An item that recurs (lorvex/recurrence.h) leaves a copy in
// done and goes itself to scheduled, both stamped `now`, so that its next
// time counts from now; any other goes to done, stamped `now`. Gives
// whether the item recurs.
bool Finish(Root* root, std::string_view text, int64_t now, bool* found);

// The program: argument zero first; gives the exit status.
int DoneMain(int argc, char** argv);

}  // namespace lorvex::companion

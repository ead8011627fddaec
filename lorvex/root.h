// The list document: the three item lists of a list file.
//
// Writing a document sets the flag writeTS of its items in place, off in
// todo and on in scheduled and done, so that every scheduled and done item is
// written with a timestamp and no todo item is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lorvex/error.h"
#include "lorvex/todo.h"

namespace lorvex {

struct Root {
  std::vector<Todo> todo;
  std::vector<Todo> scheduled;
  std::vector<Todo> done;

  // Item lists pairwise equal by equalTodoSlices.
  bool Equals(const Root& other) const;

  // Appends every item of root2 whose text the receiving list of the same
  // kind lacks (items appended earlier in this call included).
  void MergeIn(const Root& root2);

  // Moves every due item of scheduled to the end of todo, walking from the
  // last position and filling each hole with the last item.
  void MoveScheduledToTodo();
  // Moves every item of todo that has a schedule and is not due to the end
  // of scheduled, walking from the last position.
  void MoveTodoToScheduled();
  // MoveScheduledToTodo, then MoveTodoToScheduled.
  void AutoMove();

  // MarshalYAML of Root: sets the flags in place, then writes the document.
  std::string MarshalYAML();
};

// Reads a list document; an input without a document, or a null one, gives
// three empty lists.
Error ParseRoot(std::string_view bytes, Root* root);

}  // namespace lorvex

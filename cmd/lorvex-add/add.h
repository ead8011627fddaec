// lorvex-add: adds one item to a list from the command line.
//
//   lorvex-add [-f TARGET] [-details TEXT] [-tags TAGS] [-schedule SCHEDULE] [-dry] TEXT...
//
// The item's text is the words after the options joined by single spaces.
// It goes to the end of todo of the first list of TARGET (a directory's
// root.yaml), which is made when it does not exist yet; with a schedule
// that is not due it goes on to scheduled, stamped with the time of the
// write, so that its schedule counts from then.
#pragma once

#include <cstdint>

#include "lorvex/root.h"
#include "lorvex/todo.h"

namespace lorvex::companion {

// Where AddItem put the item.
enum class Added {
  kTodo,
  kScheduled,
  kDuplicate,  // an item of todo has its text: nothing was added
};

// Adds `item` to `root`: the items of scheduled that have come due move to
// todo first, as a display's refresh moves them; then the item goes to the
// end of todo unless an item there has its text, and on to scheduled when
// it has a schedule that is not due, stamped `now`. No other item moves.
Added AddItem(Root* root, Todo item, int64_t now);

// The program: argument zero first; gives the exit status.
int AddMain(int argc, char** argv);

}  // namespace lorvex::companion

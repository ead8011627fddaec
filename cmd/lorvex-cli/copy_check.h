// What the edit refuses in a copy that reads as an item list: an item whose
// text is empty, and a schedule that can never come due.
//
// Both are lost on the way otherwise: an empty text is most often one that a
// "#" turned into a comment, and an item with an unusable schedule goes
// under scheduled, out of the display and out of the next edit, for good.
// A schedule lorvex itself wrote into scheduled earlier is never refused:
// only the copies the user has just typed are checked.
#pragma once

#include <string_view>

#include "lorvex/error.h"
#include "lorvex/time.h"

namespace lorvex::cli {

// The first slip in the copy `bytes`, an item list that reads, items before
// their subtasks: "line N: an item has no text" with a hint about comments,
// or, for a top-level item (the only ones a schedule moves), "line N: the
// schedule ... can never come due; ..." with the forms that are understood
// and the nearest one (schedule_advice.h), counted at `now`.
// *line is the slip's line (1-based); ok and *line 0 when there is none.
Error CheckCopyItems(std::string_view bytes, const Time& now, int* line);

}  // namespace lorvex::cli

// The document an edit writes back when its target changed while the editor
// was open: the edited todo list merged with what the other run changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lorvex/error.h"
#include "lorvex/keys.h"
#include "lorvex/root.h"
#include "lorvex/todo.h"

namespace lorvex::cli {

// Merges three ways: the base is `as_read` (the target as the edit first
// read it), ours that document with `edited` in place of its todo list, and
// theirs `now`, the target's content read under its lock, whose ignored keys
// go to *ignored. Each conflict is
// logged with the item and both its versions are kept; a line then says how
// many items from the other run were kept and how many conflicts there
// were. Content that no longer reads fails, naming `target` and `temp_dir`,
// where the edits are kept.
Error MergeEditedWithMeanwhile(const std::string& target, const std::string& temp_dir,
                               const Root& as_read, std::vector<Todo> edited, std::string_view now,
                               Root* merged, IgnoredKeys* ignored);

}  // namespace lorvex::cli

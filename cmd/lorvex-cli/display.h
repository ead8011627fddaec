// The display: load every target, bring due scheduled items back to todo
// (rewriting the targets where that happened), merge all targets, select a
// list, filter it, and print it as YAML.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmd/lorvex-cli/output.h"
#include "listfile/listfile.h"
#include "lorvex/error.h"
#include "lorvex/lower_case.h"
#include "lorvex/todo.h"

namespace lorvex::cli {

using listfile::Target;

// Runs the display over `targets`, each read as it says (Target::Read).
// Unless `dry`, a target whose due items moved is logged ("refreshing
// PATH") and rewritten. `rootDisplay` "todo", "scheduled" or "done" picks
// that list, filtered by `tags` and `search`; any other value prints the
// whole document unfiltered. Nothing is written to `writer` when any step
// before the writing fails; the text goes to it in blocks as it is made, and
// the first write error ends it and is returned.
//
// A target is read without its lock; only one that needs a refresh is
// locked, read again, and moved, rewritten and shown as read under the lock.
Error dump(bool dry, Output& writer, const std::vector<Target>& targets,
           const std::vector<std::string>& tags, std::string_view search,
           std::string_view rootDisplay);
// A successful dump leaves its merged document to the process exit where the
// run allows it (RunContext::AllowLeavingToExit).

// dump over paths: each one a file, "-" standard input, or with
// `fromDirectory` each one an entry of a directory.
Error dump(bool dry, Output& writer, const std::vector<std::string>& filepaths,
           const std::vector<std::string>& tags, std::string_view search,
           std::string_view rootDisplay, bool fromDirectory = false);

// Keeps the items that fail no tag: a tag requires the item's tags to hold
// it as a substring, a tag beginning with "-" requires them not to hold the
// rest (all leading dashes removed).
std::vector<Todo> FilterByTags(const std::vector<Todo>& list, const std::vector<std::string>& tags);

// Keeps the items whose printed form, lower-cased, holds the lower-cased
// search text.
std::vector<Todo> FilterBySearch(const std::vector<Todo>& list, std::string_view search);

using lorvex::LowerCase;

}  // namespace lorvex::cli

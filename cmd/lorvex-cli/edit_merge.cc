#include "cmd/lorvex-cli/edit_merge.h"

#include <utility>

#include "listfile/log.h"
#include "lorvex/merge3.h"

namespace lorvex::cli {

using listfile::Log;
namespace {

std::string Counted(size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

Error MergeEditedWithMeanwhile(const std::string& target, const std::string& temp_dir,
                               const Root& as_read, std::vector<Todo> edited, std::string_view now,
                               Root* merged, IgnoredKeys* ignored) {
  Root theirs;
  if (Error e = ParseRoot(now, &theirs, ignored); !e.ok()) {
    return Error::Wrap(target + " was changed while it was edited and no longer reads: " +
                           e.text() + "; the edits are kept in " + temp_dir,
                       e, Condition::kEditsKept);
  }
  Root ours = as_read;
  ours.todo = std::move(edited);
  Merge3Result r = Merge3(as_read, std::move(ours), std::move(theirs));
  // The target's name is escaped so that control characters in it cannot disturb the log.
  for (const Rename& n : r.renames) Log(EscapeControls(target) + ": " + DescribeRename(n));
  for (const Conflict& c : r.conflicts) {
    Log(EscapeControls(target) + ": conflict with the other run: " + DescribeConflict(c));
  }
  Log(EscapeControls(target) + " was changed while it was edited: kept " +
      Counted(r.fromTheirs, "item", "items") + " from the other run, " +
      Counted(r.conflicts.size(), "conflict", "conflicts"));
  *merged = std::move(r.merged);
  return Error();
}

}  // namespace lorvex::cli

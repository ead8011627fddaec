/*
 * Words the notes about input that a run ignores, and the hints added to the error that ends it.
 * The Log functions write straight to the log, and those for schedules, zones and second versions
 * first ask ThisRun().FirstTime, so that a file or item met again in the same run stays silent.
 * WithAdvice logs nothing: it returns the error, with a hint when CouldStart or an empty
 * LORVEX_FILE explains the failure, and NoListYet words the hint for a missing list.
 */
#include "cmd/lorvex-cli/slips.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "listfile/listfile.h"
#include "listfile/log.h"
#include "listfile/run_context.h"
#include "lorvex/hints.h"
#include "lorvex/schedule.h"
#include "lorvex/schedule_advice.h"
#include "lorvex/time.h"

namespace lorvex::cli {

using listfile::AboutIgnoredKey;
using listfile::CleanPath;
using listfile::DirName;
using listfile::Log;
using listfile::ThisRun;
namespace {

constexpr std::string_view kDefaultFile = "./todo.yaml";

// Whether `err` says that the list `file` does not exist where lorvex could
// start it: its directory is there (standard input's "-" is never missing).
bool CouldStart(const Error& err, const std::string& file) {
  // The error must name this very path, so a missing file other than the run's list gets no advice
  // on starting one.
  if (file.empty() || file == "-" || !err.IsSystem("open", file, ENOENT)) return false;
  struct stat st;
  return ::stat(DirName(file).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Absolute(const std::string& path) {
  if (path.starts_with("/")) return CleanPath(path);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return CleanPath(std::string(cwd) + "/" + path);
}

// Where the list would be and how to start it there, as the run found its
// path: the default, LORVEX_FILE (`env`), or -f.
std::string NoListYet(const std::string& file, const char* env) {
  // Only the texts are compared, so a -f value equal to LORVEX_FILE is treated as coming from the
  // variable.
  const bool from_env = env != nullptr && file == env;
  const bool from_flag = !from_env && !(env == nullptr && file == kDefaultFile);
  const std::string f = from_flag ? " -f " + EscapeControls(file) : "";
  std::string text = "there is no list at " + EscapeControls(Absolute(file)) +
                     (from_env ? " (LORVEX_FILE)" : "") + " yet: start it with lorvex" + f +
                     " -e or lorvex-add" + f + " buy milk";
  if (from_env) return text + ", or set LORVEX_FILE to the list you have";
  return text + ", or name yours with -f or in LORVEX_FILE (export LORVEX_FILE=~/todo.yaml)";
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

}  // namespace

void LogIgnoredArguments(const std::vector<std::string>& args) {
  if (args.empty()) return;
  std::string words;
  for (const std::string& a : args) {
    if (!words.empty()) words += " ";
    words += a;
  }
  Log("ignoring " + words +
      ": lorvex has no subcommands and reads nothing after its options (-e adds and edits "
      "items); to add an item: lorvex-add buy bread");
}

void LogWholeDocument(const std::string& root, const std::vector<std::string>& tags,
                      const std::string& search) {
  // The three real lists return before either note. "all" skips the first note but can still get
  // the second, while an unknown word together with a filter gets both.
  if (root == "todo" || root == "scheduled" || root == "done") return;
  if (root != "all") {
    Log("-root " + (root.empty() ? std::string("\"\"") : root) +
        " names no list (todo, scheduled, done): the whole document is printed");
  }
  // Empty tags do not count as a filter: {""} with an empty search logs nothing.
  const bool filtered = !search.empty() || std::any_of(tags.begin(), tags.end(),
                                                       [](const auto& t) { return !t.empty(); });
  if (filtered) Log("-tags and -search filter one list; the whole document is printed unfiltered");
}

// Expects at least one key, since the closing line is added after a line feed. Each further key
// goes on its own line, indented by two spaces like the hints.
Error IgnoredKeysInCopy(const IgnoredKeys& keys) {
  std::string text;
  for (const IgnoredKey& k : keys) {
    if (!text.empty()) text += "\n  ";
    text += AboutIgnoredKey(k, "");
  }
  return Error::New(text + "\n  an item's keys are todo, details, schedule, tags, subtasks and ts");
}

std::string NeverDueText(std::string_view text, std::string_view schedule, const Time& now) {
  return "the schedule " + Quoted(schedule) + " of " + Quoted(text) + " can never come due; " +
         UnusableScheduleAdvice(schedule, now);
}

void LogUnusableSchedules(const std::string& path, const std::vector<Todo>& scheduled) {
  // An item is known by its text and schedule: the same item read again,
  // or as a copy of another file (a merge's verification), is not logged twice.
  const Time now = Now();
  // All items are judged against the one time taken above, which the advice text uses too.
  for (const Todo& t : scheduled) {
    if (t.schedule.empty()) continue;
    if (ScheduleHasNext(t.schedule, now)) continue;
    // Asked last, so that only an item about to be logged is counted as seen.
    if (!ThisRun().FirstTime("unusable schedule", t.todo, t.schedule)) continue;
    Log(EscapeControls(path) + ": " + NeverDueText(t.todo, t.schedule, now));
  }
}

void LogUnresolvedZones(const std::string& path, const UnresolvedZones& zones) {
  // The empty check comes first, so a reading without unresolved zones does not use up the path's
  // one line.
  if (zones.zones().empty() || !ThisRun().FirstTime("unresolved zones", path)) return;
  Log(EscapeControls(path) + ": " + zones.Describe());
}

void LogSecondVersion(const std::string& path, const Merger::SecondVersion& second) {
  // The key is the path alone: when several texts stand twice in one file, only the first one
  // passed here is logged.
  if (!ThisRun().FirstTime("second version", path)) return;
  // lorvex -e edits the todo list only.
  const std::string_view list = second.list;
  Log(EscapeControls(path) + ": " + Quoted(second.text) + " stands twice in " + std::string(list) +
      ": both versions of a merge conflict? " +
      (list == "todo" ? "lorvex -e shows both" : "an editor shows both"));
}

Error WithAdvice(const Error& err, const std::string& file) {
  const char* env = std::getenv("LORVEX_FILE");
  // Tested before CouldStart, which turns down an empty path. A run with -f has a non-empty `file`
  // and goes on to the next check even when the variable is empty.
  if (env != nullptr && env[0] == '\0' && file.empty()) {
    return WithHint(err,
                    "LORVEX_FILE is set but empty: set it to your list file or directory "
                    "(export LORVEX_FILE=~/todo.yaml), or unset it");
  }
  if (CouldStart(err, file)) return WithHint(err, NoListYet(file, env));
  return err;
}

}  // namespace lorvex::cli

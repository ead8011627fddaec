#include "cmd/lorvex-cli/slips.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "listfile/listfile.h"
#include "listfile/log.h"
#include "listfile/run_context.h"
#include "lorvex/hints.h"
#include "lorvex/schedule.h"
#include "lorvex/time.h"

namespace lorvex::cli {

using listfile::AboutIgnoredKey;
using listfile::Log;
using listfile::ThisRun;
namespace {

constexpr std::string_view kDefaultFile = "./todo.yaml";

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

Error IgnoredKeysInCopy(const IgnoredKeys& keys) {
  std::string text;
  for (const IgnoredKey& k : keys) {
    if (!text.empty()) text += "\n  ";
    text += AboutIgnoredKey(k, "");
  }
  return Error::New(text + "\n  an item's keys are todo, details, schedule, tags, subtasks and ts");
}

void LogUnusableSchedules(const std::string& path, const std::vector<Todo>& scheduled) {
  // An item is known by its text and schedule: the same item read again,
  // or as a copy of another file (a merge's verification), is not logged twice.
  const Time now = Now();
  for (const Todo& t : scheduled) {
    if (t.schedule.empty()) continue;
    if (ScheduleHasNext(t.schedule, now)) continue;
    if (!ThisRun().FirstTime("unusable schedule", t.todo, t.schedule)) continue;
    Log(path + ": the schedule " + Quoted(t.schedule) + " of " + Quoted(t.todo) +
        " can never come due; a schedule is a duration in h, m and s (90m, 72h), a date "
        "(2024-01-02, or 2024-01-02T07 for 07:00), seconds since 1970, or a cron expression "
        "(0 9 * * 1-5)");
  }
}

void LogUnresolvedZones(const std::string& path, const UnresolvedZones& zones) {
  if (zones.zones().empty() || !ThisRun().FirstTime("unresolved zones", path)) return;
  Log(path + ": " + zones.Describe());
}

void LogSecondVersion(const std::string& path, const Merger::SecondVersion& second) {
  if (!ThisRun().FirstTime("second version", path)) return;
  // lorvex -e edits the todo list only.
  const std::string_view list = second.list;
  Log(path + ": " + Quoted(second.text) + " stands twice in " + std::string(list) +
      ": both versions of a merge conflict? " +
      (list == "todo" ? "lorvex -e shows both" : "an editor shows both"));
}

Error WithAdvice(const Error& err, const std::string& file) {
  const char* env = std::getenv("LORVEX_FILE");
  if (env != nullptr && env[0] == '\0' && file.empty()) {
    return WithHint(err,
                    "LORVEX_FILE is set but empty: set it to your list file or directory "
                    "(export LORVEX_FILE=~/todo.yaml), or unset it");
  }
  if (env == nullptr && file == kDefaultFile && err.IsSystem("open", kDefaultFile, ENOENT)) {
    return WithHint(err,
                    "there is no list here yet: start one with lorvex -e, or name yours with -f "
                    "or in LORVEX_FILE (export LORVEX_FILE=~/todo.yaml)");
  }
  return err;
}

}  // namespace lorvex::cli

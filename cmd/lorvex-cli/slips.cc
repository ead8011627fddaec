#include "cmd/lorvex-cli/slips.h"

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string_view>
#include <unordered_map>

#include "listfile/backup_place.h"
#include "listfile/log.h"
#include "lorvex/hints.h"
#include "lorvex/schedule.h"
#include "lorvex/time.h"

namespace lorvex::cli {

using listfile::KeepCopy;
using listfile::Log;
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

// "line N: the key "K" names no field", then `middle`; a key without a
// value is most often an item's text that ends in a colon.
std::string AboutKey(const IgnoredKey& k, std::string_view middle) {
  std::string text = "line " + std::to_string(k.line) + ": the key " + Quoted(k.key) +
                     " names no field" + std::string(middle);
  if (k.without_value) {
    text += " (a text that ends in \":\" or holds \": \" reads as a key: put it in quotes)";
  }
  return text;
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
      "items)");
}

void LogIgnoredKeys(const std::string& path, const IgnoredKeys& keys) {
  static std::set<std::pair<std::string, std::string>> logged;
  for (const IgnoredKey& k : keys) {
    if (!logged.emplace(path, k.key).second) continue;
    Log(path + " " +
        AboutKey(k, " and is ignored: its value is not kept when the file is rewritten"));
  }
}

Error KeepIgnoredContent(const std::string& path, const IgnoredKeys& keys,
                         std::string_view former) {
  if (keys.empty()) return Error();
  std::string kept;
  if (Error e = KeepCopy(path, former, &kept); !e.ok()) return e;
  Log("keeping the former content of " + path + " in " + kept +
      ": the keys that name no field are not written back");
  return Error();
}

Error IgnoredKeysInCopy(const IgnoredKeys& keys) {
  std::string text;
  for (const IgnoredKey& k : keys) {
    if (!text.empty()) text += "\n  ";
    text += AboutKey(k, "");
  }
  return Error::New(text + "\n  an item's keys are todo, details, schedule, tags, subtasks and ts");
}

void LogUnusableSchedules(const std::string& path, const std::vector<Todo>& scheduled) {
  // An item is known by its text and schedule: the same item read again,
  // or as a copy of another file (a merge's verification), is not logged twice.
  static std::set<std::pair<std::string, std::string>> logged;
  const Time now = Now();
  for (const Todo& t : scheduled) {
    if (t.schedule.empty()) continue;
    if (ScheduleHasNext(t.schedule, now)) continue;
    if (!logged.emplace(t.todo, t.schedule).second) continue;
    Log(path + ": the schedule " + Quoted(t.schedule) + " of " + Quoted(t.todo) +
        " can never come due; a schedule is a duration in h, m and s (90m, 72h), a date "
        "(2024-01-02, or 2024-01-02T07 for 07:00), seconds since 1970, or a cron expression "
        "(0 9 * * 1-5)");
  }
}

void LogUnresolvedZones(const std::string& path, const UnresolvedZones& zones) {
  static std::set<std::string> logged;
  if (zones.zones().empty() || !logged.insert(path).second) return;
  Log(path + ": " + zones.Describe());
}

void LogSecondVersions(const std::string& path, const Root& root) {
  static std::set<std::string> logged;
  if (logged.contains(path)) return;
  const std::pair<const char*, const std::vector<Todo>*> lists[] = {
      {"todo", &root.todo}, {"scheduled", &root.scheduled}, {"done", &root.done}};
  std::unordered_map<std::string_view, const Todo*> first;
  for (const auto& [name, list] : lists) {
    first.clear();
    for (const Todo& t : *list) {
      const auto [at, fresh] = first.emplace(t.todo.view(), &t);
      // The same item twice hides nothing.
      if (fresh || at->second->Equals(t)) continue;
      logged.insert(path);
      // lorvex -e edits the todo list only.
      Log(path + ": " + Quoted(t.todo.view()) + " stands twice in " + name +
          ": both versions of a merge conflict? " +
          (list == &root.todo ? "lorvex -e shows both" : "an editor shows both"));
      return;
    }
  }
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

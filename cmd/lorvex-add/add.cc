/*
 * Turns a command line into one new item and places it in a list. Run checks the text and the
 * schedule before it touches a list, then has ChangeList call AddItem on the parsed document. The
 * result comes back through a captured variable and decides the exit status and the log line.
 */
#include "cmd/lorvex-add/add.h"

#include <string>
#include <utility>

#include "cmd/companions/companion.h"
#include "cmd/companions/list_change.h"
#include "listfile/log.h"
#include "lorvex/recurrence.h"
#include "lorvex/schedule.h"
#include "lorvex/schedule_advice.h"
#include "lorvex/ts.h"

namespace lorvex::companion {

using listfile::Log;
namespace {

struct Options {
  std::string file;
  std::string details;
  std::string tags;
  std::string schedule;
  bool dry = false;
};

void Register(FlagSet& flags, Options* o) {
  RegisterTarget(flags, &o->file);
  flags.String("details", "", "the item's details", &o->details);
  flags.String("tags", "", "the item's tags, comma-separated", &o->tags);
  flags.String("schedule", "",
               "when it comes due: a duration (72h), a date (2024-01-02, or 2024-01-02T07), "
               "seconds since 1970, or a cron expression (0 9 * * 1-5)",
               &o->schedule);
  RegisterDry(flags, &o->dry);
}

Error Run(const Options& o, const FlagSet& flags, Status* status) {
  Todo item;
  item.todo = JoinWords(flags.args());
  item.details = o.details;
  item.tags = o.tags;
  item.schedule = o.schedule;
  if (item.todo.empty()) {
    *status = CommandLineError(flags,
                               "no text to add: the item's text follows the options "
                               "(lorvex-add buy bread)");
    return Error();
  }
  const Time now = Now();
  // A schedule without a next time ends the run before the list is opened; AddItem makes no such
  // check itself.
  if (!o.schedule.empty() && !ScheduleHasNext(o.schedule, now)) {
    Log("the schedule " + Quoted(o.schedule) + " can never come due; " +
        UnusableScheduleAdvice(o.schedule, now));
    *status = kFailed;
    return Error();
  }
  const std::string path = FirstList(o.file);
  // Copied before the callback moves the item away, because the messages below still need the
  // text.
  const std::string text(item.todo.view());
  // One stamp serves the stored item and the due time in the log line, so the two agree.
  const int64_t stamp = now.unix_seconds();
  Added added = Added::kTodo;
  Error e = ChangeList(path, /*create=*/true, o.dry, [&](Root& root) {
    added = AddItem(&root, std::move(item), stamp);
    // A duplicate asks for no write, so the due items that AddItem has already moved in memory are
    // not saved either.
    return added == Added::kDuplicate ? Write::kNo : Write::kYes;
  });
  if (!e.ok()) return e;
  if (added == Added::kDuplicate) {
    *status = Refuse(Quoted(text) + " stands in todo of " + path + " already: nothing was added");
    return Error();
  }
  std::string line = std::string(o.dry ? "would've added " : "added ") + Quoted(text) +
                     (added == Added::kScheduled ? " to scheduled" : " to todo");
  Time next;
  if (added == Added::kScheduled && Next(o.schedule, TimeOfTS(stamp), &next).ok()) {
    line += ": comes due " + DayAndTime(next, now);
  }
  Log(line);
  return Error();
}

}  // namespace

Added AddItem(Root* root, Todo item, int64_t now) {
  root->MoveScheduledToTodo();
  // Runs after the move above, so an item that has just come due counts as a duplicate too.
  for (const Todo& t : root->todo) {
    if (t.todo == item.todo) return Added::kDuplicate;
  }
  // Asked before the stamp is set, so the answer rests on the ts the item came with.
  if (!item.schedule.empty() && !item.Triggered()) {
    item.ts = now;
    root->scheduled.push_back(std::move(item));
    return Added::kScheduled;
  }
  root->todo.push_back(std::move(item));
  return Added::kTodo;
}

int AddMain(int argc, char** argv) {
  // Filled by the parser through the pointers Register hands out, then read by Run, so it must
  // outlive both callbacks.
  Options options;
  return Main(
      argc, argv, [&](FlagSet& flags) { Register(flags, &options); },
      [&](const FlagSet& flags, Status* status) { return Run(options, flags, status); });
}

}  // namespace lorvex::companion

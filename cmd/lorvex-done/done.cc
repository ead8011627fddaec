#include "cmd/lorvex-done/done.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "cmd/companions/companion.h"
#include "cmd/companions/list_change.h"
#include "listfile/log.h"
#include "lorvex/lower_case.h"
#include "lorvex/recurrence.h"
#include "lorvex/schedule.h"
#include "lorvex/trace.h"
#include "lorvex/ts.h"

namespace lorvex::companion {

using listfile::Log;
namespace {

struct Options {
  std::string file;
  bool dry = false;
  bool list = false;
};

void Register(FlagSet& flags, Options* o) {
  RegisterTarget(flags, &o->file);
  RegisterDry(flags, &o->dry);
  flags.Bool("list", false, "print the texts of the todo items, one a line (for completion)",
             &o->list);
}

// The todo lists of the targets, with the scheduled items that have come
// due among them, as a display shows them. An entry removed since the
// listing is skipped.
Error ReadTodoLists(const std::vector<Target>& targets, std::vector<TodoList>* lists) {
  // The first list that does not read or parse ends the whole call with its error, so no choice is
  // made from only some of the targets.
  for (const Target& target : targets) {
    std::string bytes;
    bool gone = false;
    {
      // The inner braces end this Step before the one for parsing begins.
      Step step("reading", target.path());
      if (Error e = target.Read(&bytes, &gone); !e.ok()) return e;
    }
    if (gone) continue;
    Step step("parsing", target.path());
    Root root;
    if (Error e = ParseRoot(bytes, &root); !e.ok()) return e;
    root.MoveScheduledToTodo();
    lists->push_back(TodoList{target.path(), std::move(root.todo)});
  }
  return Error();
}

void PrintTexts(const std::vector<TodoList>& lists) {
  for (const TodoList& l : lists) {
    for (const Todo& t : l.todo) {
      // A text of several lines is no word to complete.
      if (t.todo.empty() || t.todo.view().find('\n') != std::string_view::npos) continue;
      std::fwrite(t.todo.data(), 1, t.todo.size(), stdout);
      std::fputc('\n', stdout);
    }
  }
  std::fflush(stdout);
}

Error Run(const Options& o, const FlagSet& flags, Status* status) {
  std::vector<TodoList> lists;
  if (Error e = ReadTodoLists(Lists(o.file), &lists); !e.ok()) return e;
  // Listing comes before the check for words because it needs none; it changes no list.
  if (o.list) {
    PrintTexts(lists);
    return Error();
  }
  const std::string words = JoinWords(flags.args());
  if (words.empty()) {
    *status = CommandLineError(flags,
                               "no text to find: the words after the options name an item "
                               "of todo (lorvex-done bread)");
    return Error();
  }
  const std::vector<Candidate> matches = Matches(lists, words);
  if (matches.empty()) {
    *status = Refuse("nothing in todo matches " + Quoted(words));
    return Error();
  }
  // Equal texts within one list were already counted once, so they do not end up here: "x" twice
  // in a.yaml is one candidate, while "x" in a.yaml and in b.yaml is two.
  if (matches.size() > 1) {
    std::string message = "several items in todo match " + Quoted(words) +
                          ": nothing was done; give more of the text, or the list with -f";
    for (const Candidate& c : matches) message += "\n  " + c.path + ": " + Quoted(c.text);
    *status = Refuse(message);
    return Error();
  }
  const Candidate& item = matches.front();
  const Time now = Now();
  // One stamp serves both Finish and the Next call below, so the time announced is counted from
  // the same second that is recorded in the item.
  const int64_t stamp = now.unix_seconds();
  bool found = false;
  bool recurs = false;
  std::string schedule;
  Error e = ChangeList(item.path, /*create=*/false, o.dry, [&](Root& root) {
    root.MoveScheduledToTodo();
    for (const Todo& t : root.todo) {
      if (t.todo == item.text) {
        // The schedule is copied before Finish moves the item away. Both take the first item with
        // this text, so the copy belongs to the item finished.
        schedule = std::string(t.schedule.view());
        break;
      }
    }
    recurs = Finish(&root, item.text, stamp, &found);
    return found ? Write::kYes : Write::kNo;
  });
  if (!e.ok()) return e;
  if (!found) {
    // Finished or changed by another run since the lists were read.
    *status = Refuse("nothing in todo matches " + Quoted(words));
    return Error();
  }
  std::string line = std::string(o.dry ? "would've finished " : "finished ") + Quoted(item.text) +
                     " in " + item.path;
  Time next;
  if (recurs && Next(schedule, TimeOfTS(stamp), &next).ok()) {
    line += ": recorded in done; it comes back " + DayAndTime(next, now);
  } else {
    line += ": moved to done";
  }
  Log(line);
  return Error();
}

}  // namespace

// The test for equality minds letter case: "Buy Milk" names "buy milk" only as a partial match. An
// empty `words` would be found in every text, which is why Run refuses it beforehand.
std::vector<Candidate> Matches(const std::vector<TodoList>& lists, std::string_view words) {
  std::vector<Candidate> exact;
  std::vector<Candidate> partial;
  const std::string needle = LowerCase(words);
  auto add = [](std::vector<Candidate>* to, Candidate c) {
    for (const Candidate& had : *to) {
      if (had == c) return;
    }
    to->push_back(std::move(c));
  };
  for (const TodoList& l : lists) {
    for (const Todo& t : l.todo) {
      if (t.todo == words) {
        // From the first exact match on, no more partial ones are gathered, and those already held
        // are dropped at the return.
        add(&exact, Candidate{l.path, std::string(t.todo.view())});
      } else if (exact.empty() && LowerCase(t.todo.view()).find(needle) != std::string::npos) {
        add(&partial, Candidate{l.path, std::string(t.todo.view())});
      }
    }
  }
  return exact.empty() ? partial : exact;
}

bool Finish(Root* root, std::string_view text, int64_t now, bool* found) {
  *found = false;
  for (auto it = root->todo.begin(); it != root->todo.end(); ++it) {
    if (it->todo != text) continue;
    *found = true;
    // The item is moved out before erase destroys its slot. The erase also invalidates `it`, so
    // the loop must not go on; both branches lead to the return.
    Todo item = std::move(*it);
    root->todo.erase(it);
    item.ts = now;
    const bool recurs = Recurs(item.schedule.view(), TimeOfTS(now));
    if (recurs) {
      // The copy for done has to come first, since the move into scheduled leaves `item` without
      // its content.
      root->done.push_back(item);
      root->scheduled.push_back(std::move(item));
    } else {
      root->done.push_back(std::move(item));
    }
    return recurs;
  }
  return false;
}

int DoneMain(int argc, char** argv) {
  // Register stores pointers into `options` and Run reads it, so it has to outlive the call of
  // Main.
  Options options;
  return Main(
      argc, argv, [&](FlagSet& flags) { Register(flags, &options); },
      [&](const FlagSet& flags, Status* status) { return Run(options, flags, status); });
}

}  // namespace lorvex::companion

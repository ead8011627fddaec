#include "cmd/lorvex-cli/edit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>

#include "cmd/lorvex-cli/copy_check.h"
#include "cmd/lorvex-cli/edit_merge.h"
#include "cmd/lorvex-cli/slips.h"
#include "listfile/fs.h"
#include "listfile/listfile.h"
#include "listfile/log.h"
#include "listfile/signals.h"
#include "lorvex/hints.h"
#include "lorvex/recurrence.h"
#include "lorvex/root.h"
#include "lorvex/schedule.h"
#include "lorvex/time.h"
#include "lorvex/todo.h"
#include "lorvex/trace.h"

// POSIX leaves declaring it to the program.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace lorvex::cli {

using listfile::BaseName;
using listfile::CheckCanRewrite;
using listfile::CleanPath;
using listfile::CreateTempDir;
using listfile::DirName;
using listfile::EditorSignals;
using listfile::Fs;
using listfile::HoldUntilReport;
using listfile::InterruptNotice;
using listfile::JoinTemp;
using listfile::listDir;
using listfile::ListFile;
using listfile::Log;
using listfile::ReadWholeFile;
using listfile::RealPathOf;
using listfile::SignalHold;
using listfile::Target;
using listfile::WriteNewFile;
namespace {

constexpr std::string_view kBadExitCode = "bad exit code on vim: ";

// A short name of each Linux signal, for the editor's fate in messages.
std::string SignalName(int sig) {
  static constexpr std::string_view kNames[] = {
      "",
      "hangup",
      "interrupt",
      "quit",
      "illegal instruction",
      "trace/breakpoint trap",
      "aborted",
      "bus error",
      "floating point exception",
      "killed",
      "user defined signal 1",
      "segmentation fault",
      "user defined signal 2",
      "broken pipe",
      "alarm clock",
      "terminated",
      "stack fault",
      "child exited",
      "continued",
      "stopped (signal)",
      "stopped",
      "stopped (tty input)",
      "stopped (tty output)",
      "urgent I/O condition",
      "CPU time limit exceeded",
      "file size limit exceeded",
      "virtual timer expired",
      "profiling timer expired",
      "window changed",
      "I/O possible",
      "power failure",
      "bad system call",
  };
  constexpr int kCount = static_cast<int>(std::size(kNames));
  if (sig > 0 && sig < kCount) return std::string(kNames[sig]);
  return "signal " + std::to_string(sig);
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (Fs().Stat(path, &st) != 0 || S_ISDIR(st.st_mode) || (st.st_mode & 0111) == 0) return false;
  return Fs().Faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

std::string CopyPath(const std::string& tempDir, const std::string& target) {
  return JoinTemp(tempDir, BaseName(target));
}

// A target as first read: its bytes and its document; a target that does
// not exist yet is empty.
struct TargetAsRead {
  bool gone = false;   // an entry removed since the listing: skipped
  bool entry = false;  // an entry of the directory -f names
  bool existed = false;
  std::string real_path;  // where it lived, links resolved
  std::string bytes;
  Root root;
  IgnoredKeys ignored;  // keys that name no field, dropped by the write-back
};

Error ReadTarget(const Target& target, TargetAsRead* read) {
  {
    Step step("reading", target.path());
    read->entry = target.entry();
    Error e = target.AsNamedFile().Read(&read->bytes, &read->gone);
    if (read->gone) return Error();
    if (!e.ok() && !e.Is(ENOENT)) return e;
    read->existed = e.ok();
    if (read->existed) read->real_path = RealPathOf(target.path());
  }
  Step step("parsing", target.path());
  if (Error e = ParseRoot(read->bytes, &read->root, &read->ignored); !e.ok()) return e;
  LogIgnoredKeys(target.path(), read->ignored);
  return Error();
}

Error WriteCopy(const std::string& path, std::string_view yaml) { return WriteNewFile(path, yaml); }

Error ReadCopy(const std::string& tempDir, const std::string& target, std::vector<Todo>* newTodos,
               IgnoredKeys* ignored = nullptr) {
  Step step("reading the copy", CopyPath(tempDir, target));
  std::string content;
  if (Error e = ReadWholeFile(CopyPath(tempDir, target), &content); !e.ok()) return e;
  return ReadTodoList(content, newTodos, ignored);
}

// A copy passes when it reads as an item list whose keys all name fields
// (a misspelt key would drop what was just typed under it), whose items all
// have a text and whose schedules can all come due (copy_check.h). *line is
// where the editor is to open the copy again; 0 for its first line.
Error ValidateCopy(const std::string& tempDir, const std::string& target, int* line) {
  *line = 0;
  Step step("reading the copy", CopyPath(tempDir, target));
  std::string content;
  if (Error e = ReadWholeFile(CopyPath(tempDir, target), &content); !e.ok()) return e;
  std::vector<Todo> scratch;
  IgnoredKeys ignored;
  if (Error e = ReadTodoList(content, &scratch, &ignored); !e.ok()) return e;
  if (!ignored.empty()) {
    *line = ignored.front().line;
    return IgnoredKeysInCopy(ignored);
  }
  return CheckCopyItems(content, Now(), line);
}

// What was typed before the prompt (a command meant for the shell, keys
// meant for the editor) is discarded, so that only a line typed after it
// answers and nothing of it reaches the editor.
void DiscardTypeAhead() {
  if (isatty(STDIN_FILENO) == 1) (void)tcflush(STDIN_FILENO, TCIFLUSH);
}

// Reads the user's line, up to its Enter; an end of input before any of it
// is an error.
Error WaitForEnter() {
  bool any = false;
  for (;;) {
    char c;
    ssize_t n = Fs().Read(STDIN_FILENO, &c, 1);
    if (n == 1 && c == '\n') return Error();
    if (n == 1) {
      any = true;
      continue;
    }
    if (n == 0) return any ? Error() : Error::New("EOF");
    if (errno != EINTR) return Error::FromErrno("read", "/dev/stdin", errno);
  }
}

// The failure of a copy, named by its file when there are several copies.
Error NamingTheCopy(const Error& e, const std::string& target, size_t copies) {
  if (copies < 2) return e;
  return Error::Wrap(BaseName(target) + ": " + e.text(), e);
}

// Whether the write-back will be able to write `target`: an existing list
// must be writable (a file the user may not write is never replaced), and
// the directory of one to be created must let it be made. Checked before
// anything is typed, so that no edit is made for a list that cannot take it.
Error CheckCanWriteBack(const std::string& target) {
  Error e = CheckCanRewrite(target);
  if (e.ok()) return e;
  return WithHint(e, "the edit could not write it back: nothing was opened in the editor");
}

bool OnTerminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

TerminalCheck terminal_check = &OnTerminal;

// The editor shares the terminal: without one it would run blind, or read
// its commands from a pipe.
Error CheckTerminal() {
  if (terminal_check()) return Error();
  return Error::New(
      "-e needs a terminal: standard input and output must be the terminal the editor runs in");
}

std::string KeptIn(const std::string& tempDir) {
  return "the edited copies are kept in " + tempDir;
}

// Logs the prompt `prompt` and waits for Enter, Ctrl-C saying where the
// edited copies are.
Error PromptKeeping(const std::string& prompt, const std::string& tempDir) {
  std::string kept = "\n";
  kept += KeptIn(tempDir);
  kept += '\n';
  InterruptNotice notice(std::move(kept));
  DiscardTypeAhead();
  Log(prompt);
  return WaitForEnter();
}

Error FindEditor(std::string* editorbin) {
  const char* env = std::getenv("PATH");
  const std::string pathList = env != nullptr ? env : "";
  if (LookPath("vim", pathList, editorbin).ok()) return Error();
  return LookPath("vi", pathList, editorbin);
}

Error SpawnIn(const std::string& dir, const std::vector<std::string>& args,
              const posix_spawnattr_t* attr, pid_t* pid) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    return Error::FromErrno("fork/exec", args[0], rc);
  }
  int rc = posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  if (rc == 0) rc = Fs().Spawn(pid, args[0], &actions, attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Error::FromErrno("fork/exec", args[0], rc);
  return Error();
}

Error WaitFor(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) return Error::FromErrno("wait", std::to_string(pid), errno);
  }
  return Error();
}

int exitCode(int status) { return WIFSIGNALED(status) ? -1 : WEXITSTATUS(status); }

}  // namespace

Error LookPath(const std::string& name, const std::string& pathList, std::string* found) {
  size_t start = 0;
  while (start <= pathList.size()) {
    size_t end = pathList.find(':', start);
    if (end == std::string::npos) end = pathList.size();
    const std::string dir = pathList.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = CleanPath(dir + "/" + name);
    if (IsExecutableFile(candidate)) {
      *found = std::move(candidate);
      return Error();
    }
  }
  return Error::New("exec: \"" + name + "\": executable file not found in $PATH");
}

std::string ProcessState(int status) {
  if (!WIFSIGNALED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  std::string state = "signal: " + SignalName(WTERMSIG(status));
  if (WCOREDUMP(status)) state += " (core dumped)";
  return state;
}

Error vimd(const std::string& d, const EditorPlace& at) {
  Step step("editing in", d);
  std::string editorbin;
  if (Error e = FindEditor(&editorbin); !e.ok()) return e;
  std::vector<std::string> files;
  if (Error e = listDir(d, &files); !e.ok()) return e;

  std::vector<std::string> args = {editorbin, "-p"};
  if (at.line > 0) {
    for (size_t i = 0; i < files.size(); ++i) {
      if (BaseName(files[i]) != at.copy) continue;
      // The copies open one per tab page, in the order listed.
      const std::string line = std::to_string(at.line);
      args.push_back(i == 0 ? "+" + line : "+tabnext " + std::to_string(i + 1) + "|" + line);
      break;
    }
  }
  for (const std::string& file : files) {
    // The editor starts in `d`: a relative `d` must not be named twice.
    args.push_back(!d.empty() && d[0] == '/' ? file : JoinTemp(".", BaseName(file)));
  }
  std::fflush(nullptr);  // nothing of ours may surface in the middle of the editor
  pid_t pid = -1;
  int status = 0;
  {
    // Ctrl-C and Ctrl-\ are the editor's while it runs: they reach it and
    // its exit tells what came of them.
    EditorSignals editor_signals;
    if (Error e = SpawnIn(d, args, editor_signals.spawn_attributes(), &pid); !e.ok()) return e;
    if (Error e = WaitFor(pid, &status); !e.ok()) return e;
  }
  if (int code = exitCode(status); code != 0) {
    return Error::New(
        std::string(kBadExitCode) + std::to_string(code) + ", state: " + ProcessState(status),
        Condition::kEditorExit);
  }
  return Error();
}

namespace {

// The text and schedule of each item with a schedule in `root`'s todo list:
// the items that were in todo before the edit.
std::set<std::pair<std::string, std::string>> ScheduledInTodo(const Root& root) {
  std::set<std::pair<std::string, std::string>> items;
  for (const Todo& t : root.todo) {
    if (!t.schedule.empty()) items.emplace(t.todo.view(), t.schedule.view());
  }
  return items;
}

// Logs each item that the write-back sends from todo to scheduled although
// the edit did not put it there (`before`, ScheduledInTodo of the list as
// read): a recurring item that had come due, now counted anew from this
// write. Items that stood in scheduled already carry a timestamp.
void LogRescheduled(const std::set<std::pair<std::string, std::string>>& before,
                    const std::vector<Todo>& scheduled) {
  if (before.empty()) return;
  const Time now = Now().Truncated();
  for (const Todo& t : scheduled) {
    if (t.ts != 0 ||
        before.count({std::string(t.todo.view()), std::string(t.schedule.view())}) == 0) {
      continue;
    }
    Time next;
    if (!Next(t.schedule.view(), now, &next).ok()) continue;
    std::string line = "\"";
    line += t.todo.view();
    line += "\" goes back to scheduled and comes back " + DayAndTime(next, now) +
            ": to finish it with a record in done, use lorvex-done; to keep it in todo, delete "
            "its schedule";
    Log(line);
  }
}

// Writes one target back under its lock. When another run changed the file
// while the editor was open, the edited document is merged with what it
// changed; a file removed meanwhile gets the document as read back.
Error WriteBack(const std::string& target, const std::string& tempDir, TargetAsRead& first,
                std::vector<Todo> newTodos) {
  Step step("writing back", target);
  ListFile file;
  // A directory entry removed while it was edited is skipped, as every step
  // skips one; a missing target of its own is created.
  const bool create = !(first.entry && first.existed);
  if (Error e = ListFile::Lock(target, create, &file); !e.ok()) {
    if (create || !e.Is(ENOENT)) return e;
    Log(target + " was removed while it was edited: its edits are kept in " +
        CopyPath(tempDir, target));
    return Error();
  }
  if (first.existed && !first.real_path.empty() && file.RealPath() != first.real_path) {
    // The path leads elsewhere now (a link was changed): the edits belong to
    // the list that was read, not to this one.
    Error e = file.Replaced();
    return Error::Wrap(e.text() + " (the edits are kept in " + tempDir + ")", e,
                       Condition::kEditsKept);
  }
  std::string now;
  if (Error e = file.Read(&now); !e.ok()) return e;
  const bool changed = !file.created() && (!first.existed || now != first.bytes);
  const std::set<std::pair<std::string, std::string>> kept_in_todo = ScheduledInTodo(first.root);
  Root root;
  IgnoredKeys ignored;
  if (!changed) {
    root = std::move(first.root);
    root.todo = std::move(newTodos);
    ignored = std::move(first.ignored);
  } else {
    if (Error e = MergeEditedWithMeanwhile(target, tempDir, first.root, std::move(newTodos), now,
                                           &root, &ignored);
        !e.ok()) {
      return e;
    }
    LogIgnoredKeys(target, ignored);
  }
  root.AutoMove();
  LogRescheduled(kept_in_todo, root.scheduled);
  LogUnusableSchedules(target, root.scheduled);
  if (Error e = KeepIgnoredContent(target, ignored, now); !e.ok()) return e;
  // A failure names where the edits are kept: a signal that arrived
  // meanwhile waits until the report says so.
  SignalHold hold;
  Error e = file.Rewrite(root.MarshalYAML());
  if (!e.ok()) HoldUntilReport();
  return e;
}

// After the editor has run: edits the copies until they all pass, then
// writes every target back.
// *editor_ran tells whether the editor ran at all.
Error EditAndWriteBack(bool dry, const std::vector<std::string>& filepaths,
                       const std::string& tempDir, std::vector<TargetAsRead>& firsts,
                       bool* editor_ran) {
  // No lock is held while the editor is open: the write-back takes each
  // target's lock and keeps what other runs changed meanwhile.
  if (Error e = vimd(tempDir); !e.ok()) {
    // An editor that never started has had nothing typed into it.
    *editor_ran = e.Is(Condition::kEditorExit);
    return e;
  }
  *editor_ran = true;
  for (const std::string& target : filepaths) {
    int line = 0;
    for (Error e = ValidateCopy(tempDir, target, &line); !e.ok();
         e = ValidateCopy(tempDir, target, &line)) {
      const std::string prompt =
          NamingTheCopy(e, target, filepaths.size()).text() + ", press <Enter> to resume editing";
      if (Error r = PromptKeeping(prompt, tempDir); !r.ok()) return r;
      if (Error v = vimd(tempDir, {BaseName(target), line}); !v.ok()) return v;
    }
  }
  if (dry) return Error();

  for (size_t i = 0; i < filepaths.size(); ++i) {
    std::vector<Todo> newTodos;
    if (Error e = ReadCopy(tempDir, filepaths[i], &newTodos); !e.ok()) return e;
    if (Error e = WriteBack(filepaths[i], tempDir, firsts[i], std::move(newTodos)); !e.ok()) {
      return e;
    }
  }
  return Error();
}

}  // namespace

void SetTerminalCheckForTesting(TerminalCheck check) {
  terminal_check = check != nullptr ? check : &OnTerminal;
}

Error edit(bool dry, const std::vector<std::string>& filepaths) {
  std::vector<Target> targets;
  targets.reserve(filepaths.size());
  for (const std::string& path : filepaths) targets.emplace_back(path, Target::Kind::kFile);
  return edit(dry, targets);
}

Error edit(bool dry, const std::vector<Target>& targets) {
  if (Error e = CheckTerminal(); !e.ok()) return e;
  if (!dry) {
    for (const Target& target : targets) {
      if (Error e = CheckCanWriteBack(target.path()); !e.ok()) return e;
    }
  }
  std::string tempDir;
  if (Error e = CreateTempDir("edit-lorvex-", &tempDir); !e.ok()) return e;

  // The targets read, in order; an entry gone since the listing has no copy
  // and is not written back.
  std::vector<std::string> filepaths;
  std::vector<TargetAsRead> firsts;
  for (const Target& target : targets) {
    TargetAsRead read;
    if (Error e = ReadTarget(target, &read); !e.ok()) return e;
    if (read.gone) continue;
    const std::string yaml = WriteTodoList(read.root.todo);
    if (Error e = WriteCopy(CopyPath(tempDir, target.path()), yaml); !e.ok()) return e;
    filepaths.push_back(target.path());
    firsts.push_back(std::move(read));
  }

  bool editor_ran = false;
  Error e = EditAndWriteBack(dry, filepaths, tempDir, firsts, &editor_ran);
  // Once the editor has run the user may have typed into the copies: a run
  // that ends without writing them back says where they are.
  if (e.ok() || !editor_ran || e.Is(Condition::kEditsKept) || e.IsAboutPathIn(tempDir)) return e;
  return WithHint(e, KeptIn(tempDir));
}

}  // namespace lorvex::cli

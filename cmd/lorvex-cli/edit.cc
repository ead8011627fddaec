#include "cmd/lorvex-cli/edit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "cmd/lorvex-cli/edit_merge.h"
#include "cmd/lorvex-cli/files.h"
#include "cmd/lorvex-cli/fs.h"
#include "cmd/lorvex-cli/list_file.h"
#include "cmd/lorvex-cli/log.h"
#include "cmd/lorvex-cli/signals.h"
#include "lorvex/root.h"
#include "lorvex/todo.h"
#include "lorvex/trace.h"

// POSIX leaves declaring it to the program.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace lorvex::cli {
namespace {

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
  bool existed = false;
  std::string real_path;  // where it lived, links resolved
  std::string bytes;
  Root root;
};

Error ReadTarget(const std::string& target, TargetAsRead* read) {
  {
    Step step("reading", target);
    Error e = ReadList(target, ReadAs::kFile, &read->bytes);
    if (!e.ok() && !e.Is(ENOENT)) return e;
    read->existed = e.ok();
    if (read->existed) read->real_path = RealPathOf(target);
  }
  Step step("parsing", target);
  return ParseRoot(read->bytes, &read->root);
}

Error WriteCopy(const std::string& path, std::string_view yaml) {
  int fd = Fs().Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0777);
  if (fd < 0) return Error::FromErrno("open", path, errno);
  return WriteAndClose(fd, yaml, path);
}

Error ReadCopy(const std::string& tempDir, const std::string& target, std::vector<Todo>* newTodos) {
  Step step("reading the copy", CopyPath(tempDir, target));
  std::string content;
  if (Error e = ReadWholeFile(CopyPath(tempDir, target), &content); !e.ok()) return e;
  return ReadTodoList(content, newTodos);
}

Error ValidateCopy(const std::string& tempDir, const std::string& target) {
  std::vector<Todo> scratch;
  return ReadCopy(tempDir, target, &scratch);
}

// Reads one byte, the user's Enter; the rest of the line stays unread.
Error WaitForEnter() {
  char c;
  for (;;) {
    ssize_t n = Fs().Read(STDIN_FILENO, &c, 1);
    if (n == 1) return Error();
    if (n == 0) return Error::New("EOF");
    if (errno != EINTR) return Error::FromErrno("read", "/dev/stdin", errno);
  }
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

Error vimd(const std::string& d) {
  Step step("editing in", d);
  std::string editorbin;
  if (Error e = FindEditor(&editorbin); !e.ok()) return e;
  std::vector<std::string> files;
  if (Error e = listDir(d, &files); !e.ok()) return e;

  std::vector<std::string> args = {editorbin, "-p"};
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
    return Error::New("bad exit code on vim: " + std::to_string(code) +
                      ", state: " + ProcessState(status));
  }
  return Error();
}

namespace {

// Writes one target back under its lock. When another run changed the file
// while the editor was open, the edited document is merged with what it
// changed; a file removed meanwhile gets the document as read back.
Error WriteBack(const std::string& target, const std::string& tempDir, TargetAsRead& first,
                std::vector<Todo> newTodos) {
  Step step("writing back", target);
  ListFile file;
  if (Error e = ListFile::Lock(target, true, &file); !e.ok()) return e;
  if (first.existed && !first.real_path.empty() && file.RealPath() != first.real_path) {
    // The path leads elsewhere now (a link was changed): the edits belong to
    // the list that was read, not to this one.
    Error e = file.Replaced();
    return Error::Wrap(e.text() + " (the edits are kept in " + tempDir + ")", e);
  }
  std::string now;
  if (Error e = file.Read(&now); !e.ok()) return e;
  const bool changed = !file.created() && (!first.existed || now != first.bytes);
  Root root;
  if (!changed) {
    root = std::move(first.root);
    root.todo = std::move(newTodos);
  } else if (Error e = MergeEditedWithMeanwhile(target, tempDir, first.root, std::move(newTodos),
                                                now, &root);
             !e.ok()) {
    return e;
  }
  root.AutoMove();
  return file.Rewrite(root.MarshalYAML());
}

}  // namespace

Error edit(bool dry, const std::vector<std::string>& filepaths) {
  std::string tempDir;
  if (Error e = CreateTempDir("edit-lorvex-", &tempDir); !e.ok()) return e;

  std::vector<TargetAsRead> firsts(filepaths.size());
  for (size_t i = 0; i < filepaths.size(); ++i) {
    if (Error e = ReadTarget(filepaths[i], &firsts[i]); !e.ok()) return e;
    const std::string yaml = WriteTodoList(firsts[i].root.todo);
    if (Error e = WriteCopy(CopyPath(tempDir, filepaths[i]), yaml); !e.ok()) return e;
  }

  // No lock is held while the editor is open: the write-back takes each
  // target's lock and keeps what other runs changed meanwhile.
  if (Error e = vimd(tempDir); !e.ok()) return e;
  for (const std::string& target : filepaths) {
    for (Error e = ValidateCopy(tempDir, target); !e.ok(); e = ValidateCopy(tempDir, target)) {
      Log(e.text() + ", press <Enter> to resume editing");
      if (Error r = WaitForEnter(); !r.ok()) return r;
      if (Error v = vimd(tempDir); !v.ok()) return v;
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

}  // namespace lorvex::cli

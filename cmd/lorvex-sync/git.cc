/*
 * Runs git as a child process in the directory dir_ and reports how it ended. Run does the work:
 * it spawns git, drains its output if that is captured, and waits for it. Output and Call build on
 * it and turn a nonzero exit status into an Error, which Run itself leaves in the result for the
 * caller to judge. CommandLine only words the messages; git gets its arguments as an array, with
 * no shell between.
 */
#include "cmd/lorvex-sync/git.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "listfile/listfile.h"
#include "listfile/signals.h"

namespace lorvex::sync {

using listfile::EditorSignals;
using listfile::ReadAll;
namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int* out() { return &fd_; }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    // The reset to -1 lets Close be called again, as the destructor does after an explicit Close,
    // without closing a number that was since given to another file.
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string Failed(const std::vector<std::string>& args, const GitResult& r) {
  return CommandLine(args) + ": exit status " + std::to_string(r.status);
}

}  // namespace

std::string CommandLine(const std::vector<std::string>& args) {
  std::string line = "git";
  for (const std::string& a : args) {
    // An empty argument is quoted as well, or it would vanish from the line.
    const bool plain =
        !a.empty() && a.find_first_of(" \t\n'\"\\$`*?[]#~&|;<>()") == std::string::npos;
    line += " ";
    if (plain) {
      line += a;
      continue;
    }
    line += "'";
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting reopened: it's becomes 'it'\''s'.
    for (char c : a) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += "'";
  }
  return line;
}

Error Git::Run(const std::vector<std::string>& args, GitOutput output, GitResult* result) const {
  *result = GitResult();
  std::vector<std::string> full = {"git"};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(full.size() + 1);
  // The pointers lead into the strings of `full`, which must stay unchanged until the spawn.
  for (const std::string& a : full) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  Fd read_end, write_end;
  if (output != GitOutput::kPassThrough) {
    // Close-on-exec keeps both pipe ends out of git; the copy that dup2 makes on its standard
    // output does not inherit the flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Error::FromErrno("pipe", "git", errno);
    *read_end.out() = pipe_fds[0];
    *write_end.out() = pipe_fds[1];
  }
  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    return Error::FromErrno("fork/exec", "git", rc);
  }
  // The directory changes in the child only. These calls return their error number instead of
  // setting errno, hence `rc`.
  int rc = posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
  if (rc == 0 && output != GitOutput::kPassThrough) {
    rc = posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  }
  if (rc == 0 && output == GitOutput::kProbe) {
    rc = posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  {
    // git shares the terminal: Ctrl-C is its to answer, and its exit tells
    // what came of it.
    EditorSignals child_signals;
    std::fflush(nullptr);  // what was said before comes before git's lines
    if (rc == 0) {
      rc = ::posix_spawnp(&pid, "git", &actions, child_signals.spawn_attributes(), argv.data(),
                          environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Error::FromErrno("fork/exec", "git", rc);
    // While this process holds a write end, the read below would never come to the end of the
    // output.
    write_end.Close();
    Error read;
    // Reading comes before waiting, since git would block on a full pipe and never exit. A read
    // error is held back until the child has been reaped.
    if (output != GitOutput::kPassThrough) read = ReadAll(read_end.get(), "git", &result->out);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return Error::FromErrno("wait", "git", errno);
    }
    if (!read.ok()) return read;
    if (WIFSIGNALED(status)) {
      result->status = -1;
      return Error::New(CommandLine(args) + ": signal " + std::to_string(WTERMSIG(status)));
    }
    result->status = WEXITSTATUS(status);
  }
  return Error();
}

Error Git::Output(const std::vector<std::string>& args, std::string* out) const {
  GitResult r;
  if (Error e = Run(args, GitOutput::kCapture, &r); !e.ok()) return e;
  if (r.status != 0) return Error::New(Failed(args, r));
  // Only one newline is removed; further ones belong to the output.
  if (r.out.ends_with('\n')) r.out.pop_back();
  *out = std::move(r.out);
  return Error();
}

Error Git::Call(const std::vector<std::string>& args) const {
  GitResult r;
  if (Error e = Run(args, GitOutput::kPassThrough, &r); !e.ok()) return e;
  if (r.status != 0) return Error::New(Failed(args, r));
  return Error();
}

}  // namespace lorvex::sync

// The run's signal policy and its crash report.
//
// The held signals, SIGINT, SIGTERM, SIGHUP and SIGQUIT, end a run from the
// keyboard or a session manager, but never in the middle of a rewrite:
//   - the main thread blocks them before it starts the work and keeps
//     them blocked outside it; the work unblocks them first thing. When
//     the work has a thread of its own, they so go to it alone (a new
//     thread inherits the mask, so no moment exists in which the main
//     thread could take one);
//   - a SignalHold blocks them on the work thread while a rewrite is under
//     way; one that arrives meanwhile takes effect when the hold ends;
//   - after a failed rewrite, HoldUntilReport keeps them blocked until the
//     failure report is written, so that the report (which may name a file
//     that keeps the run's result) is never lost to them;
//   - while the editor runs, lorvex ignores SIGINT and SIGQUIT: the editor
//     gets them (vim takes Ctrl-C as a key), and lorvex then handles the
//     editor's exit as any other;
//   - at a prompt, Ctrl-C first says what the run leaves behind
//     (InterruptNotice).
// SIGXFSZ is ignored for the whole run: a write beyond the file-size limit
// then fails with EFBIG, and the rewrite's restore path takes over.
// SIGIO, with which the kernel breaks a write lease, is ignored once a
// rewrite takes a lease. The editor starts with all of these at their
// defaults.
//
// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL) and an exception that nothing
// expected end the run with the failure report and the native frames. The
// report is written without allocating, on a stack of its own: the crash may
// have happened inside the allocator, after memory ran out, or on a stack
// that has no room left.
#pragma once

#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigset_t
#include <spawn.h>

#include <string>
#include <string_view>
#include <vector>

namespace lorvex::listfile {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT.
const sigset_t& HeldSignals();

// The kernel tells the holder of a lease that another process opens the
// file with SIGIO, whose default would end the run; a rewrite notices the
// break by asking for the lease instead. Ignores SIGIO unless the process
// already handles it; for every user of a lease, before it takes one.
void IgnoreLeaseBreakSignal();

// Installs the run's dispositions: SIGXFSZ ignored, the crash report for
// the crash signals and the terminate handler. Called once, first thing.
void InstallRunSignals();

// Blocks the held signals on the calling thread; the main thread calls it
// before it starts the work thread.
void BlockHeldSignals();

// Unblocks them on the calling thread, unless HoldUntilReport was called.
void UnblockHeldSignals();

// Holds back the held signals while a rewrite is under way; they take
// effect once it is done.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t saved_;
};

// Keeps the held signals blocked on the calling thread, past the end of
// every SignalHold, until the run's failure report is written
// (ReleaseAfterReport).
void HoldUntilReport();

// Lets a held signal that arrived meanwhile end the run, now that its
// report is written.
void ReleaseAfterReport();

// While it lives, lorvex ignores SIGINT and SIGQUIT, for the editor.
class EditorSignals {
 public:
  EditorSignals();
  ~EditorSignals();
  EditorSignals(const EditorSignals&) = delete;
  EditorSignals& operator=(const EditorSignals&) = delete;

  // The editor's spawn attributes: every signal lorvex ignores or blocks
  // back at its default, none blocked. Valid while this object lives.
  const posix_spawnattr_t* spawn_attributes() const { return attr_ok_ ? &attr_ : nullptr; }

 private:
  struct sigaction saved_int_ {};
  struct sigaction saved_quit_ {};
  posix_spawnattr_t attr_{};
  bool attr_ok_ = false;
};

// While it lives, Ctrl-C (SIGINT) writes `line` to standard error and then
// ends the run as the signal does: for a wait at a prompt, where the user
// must learn what the interrupted run leaves behind.
class InterruptNotice {
 public:
  explicit InterruptNotice(std::string line);
  ~InterruptNotice();
  InterruptNotice(const InterruptNotice&) = delete;
  InterruptNotice& operator=(const InterruptNotice&) = delete;

 private:
  std::string line_;
  struct sigaction saved_ {};
};

// Gives the calling thread a stack of its own for the crash report, so that
// a stack overflow is reported too. InstallRunSignals does it for the main
// thread; a thread that runs the work calls it first thing.
void UseCrashStack();

// Writes the crash report's lines for `text` and the steps in progress to
// `fd`, allocating nothing: "panic: " and `text`, then each step after four
// spaces, innermost first, control characters escaped as in every message.
// `steps` are outermost first, as StepsInProgress gives them.
void WriteCrashLines(int fd, std::string_view text, const std::vector<std::string>& steps);

}  // namespace lorvex::listfile

#include "listfile/signals.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "lorvex/error.h"
#include "lorvex/trace.h"

namespace lorvex::listfile {
namespace {

constexpr int kHeld[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Set by HoldUntilReport: the held signals stay blocked until the report.
std::atomic<bool> hold_until_report{false};

// The line of the InterruptNotice that lives, made before the wait: the
// handler may only write.
std::atomic<const std::string*> interrupt_line{nullptr};

sigset_t MakeHeldSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kHeld) sigaddset(&set, sig);
  return set;
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;  // nowhere left to report a failing standard error
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Writes `text` with its control characters escaped, through a buffer on
// the stack.
void WriteEscaped(int fd, std::string_view text) {
  char buf[256];
  size_t n = 0;
  while (!text.empty()) {
    if (n + kMaxControlEscape > sizeof buf) {
      WriteAll(fd, {buf, n});
      n = 0;
    }
    unsigned code = 0;
    if (const size_t width = ControlAt(text, &code); width != 0) {
      n += WriteControlEscape(code, buf + n);
      text.remove_prefix(width);
    } else {
      buf[n++] = text.front();
      text.remove_prefix(1);
    }
  }
  WriteAll(fd, {buf, n});
}

// The native frames, for what the tool's own steps cannot explain. The
// program exports no symbols, so its own frames read "lorvex(+0x1d2f)":
// addr2line -Cfe with the binary names them.
void WriteNativeFrames() {
  WriteAll(STDERR_FILENO, "call stack:\n");
  void* frames[64];
  int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

void OnTerminate() {
  std::string_view text = "uncaught exception";
  // Rethrowing the exception in hand allocates nothing (unlike
  // std::rethrow_exception), which matters after memory ran out.
  if (abi::__cxa_current_exception_type() != nullptr) {
    try {
      throw;
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the text stays the generic one
    }
  }
  // No handler caught the exception, so the stack was not unwound: the steps
  // and the frames are still those of the throw.
  WriteCrashLines(STDERR_FILENO, text, StepsInProgress());
  WriteNativeFrames();
  std::_Exit(2);
}

void OnCrash(int sig) {
  char name[32] = "signal: SIG";
  const char* abbrev = sigabbrev_np(sig);
  std::strncat(name, abbrev != nullptr ? abbrev : "?", sizeof name - std::strlen(name) - 1);
  WriteCrashLines(STDERR_FILENO, name, StepsInProgress());
  WriteNativeFrames();
  // End by the signal itself, as the crash would have without this report.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void OnInterruptWithNotice(int sig) {
  if (const std::string* line = interrupt_line.load()) WriteAll(STDERR_FILENO, *line);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void InstallCrashReport() {
  // backtrace loads its unwinder on first use, which allocates: do it now.
  void* frame;
  backtrace(&frame, 1);
  UseCrashStack();
  struct sigaction sa = {};
  sa.sa_handler = OnCrash;
  sa.sa_flags = static_cast<int>(SA_ONSTACK | SA_RESETHAND);
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
}

}  // namespace

const sigset_t& HeldSignals() {
  static const sigset_t held = MakeHeldSet();
  return held;
}

void InstallRunSignals() {
  ::signal(SIGXFSZ, SIG_IGN);
  std::set_terminate(OnTerminate);
  InstallCrashReport();
}

void IgnoreLeaseBreakSignal() {
  static const bool done = [] {
    struct sigaction now {};
    if (sigaction(SIGIO, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) {
      (void)::signal(SIGIO, SIG_IGN);
    }
    return true;
  }();
  (void)done;
}

void BlockHeldSignals() { pthread_sigmask(SIG_BLOCK, &HeldSignals(), nullptr); }

void UnblockHeldSignals() {
  if (!hold_until_report) pthread_sigmask(SIG_UNBLOCK, &HeldSignals(), nullptr);
}

SignalHold::SignalHold() { pthread_sigmask(SIG_BLOCK, &HeldSignals(), &saved_); }

SignalHold::~SignalHold() {
  sigset_t restore = saved_;
  if (hold_until_report) sigorset(&restore, &saved_, &HeldSignals());
  pthread_sigmask(SIG_SETMASK, &restore, nullptr);
}

void HoldUntilReport() {
  hold_until_report = true;
  pthread_sigmask(SIG_BLOCK, &HeldSignals(), nullptr);
}

void ReleaseAfterReport() {
  hold_until_report = false;
  pthread_sigmask(SIG_UNBLOCK, &HeldSignals(), nullptr);
}

EditorSignals::EditorSignals() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &saved_int_);
  sigaction(SIGQUIT, &ignore, &saved_quit_);
  // Ignored signals stay ignored across exec, and the mask is inherited:
  // the editor starts with them all at their defaults.
  if (posix_spawnattr_init(&attr_) != 0) return;
  sigset_t defaults = HeldSignals();
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGIO);
  sigset_t none;
  sigemptyset(&none);
  attr_ok_ = posix_spawnattr_setsigdefault(&attr_, &defaults) == 0 &&
             posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
             posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
  if (!attr_ok_) posix_spawnattr_destroy(&attr_);
}

EditorSignals::~EditorSignals() {
  sigaction(SIGINT, &saved_int_, nullptr);
  sigaction(SIGQUIT, &saved_quit_, nullptr);
  if (attr_ok_) posix_spawnattr_destroy(&attr_);
}

InterruptNotice::InterruptNotice(std::string line) : line_(std::move(line)) {
  interrupt_line = &line_;
  struct sigaction sa = {};
  sa.sa_handler = OnInterruptWithNotice;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &saved_);
}

InterruptNotice::~InterruptNotice() {
  sigaction(SIGINT, &saved_, nullptr);
  interrupt_line = nullptr;
}

void UseCrashStack() {
  // A stack overflow leaves no room for the handler on the thread's own
  // stack. The stack is kept for the thread's whole life and never freed:
  // a free of that size at exit makes the allocator consolidate all the
  // small blocks the run has freed, a few percent of a large run's time.
  // Left uninitialised, its pages take no memory until a crash uses them.
  // A thread that has one already keeps it: the address sanitizer gives
  // each thread its own and unmaps it when the thread ends.
  static thread_local char* stack = nullptr;
  if (stack != nullptr) return;
  stack_t current = {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  constexpr size_t size = size_t{64} << 10;
  stack = new char[size];
  stack_t ss = {};
  ss.ss_sp = stack;
  ss.ss_size = size;
  sigaltstack(&ss, nullptr);
}

void WriteCrashLines(int fd, std::string_view text, const std::vector<std::string>& steps) {
  WriteAll(fd, "panic: ");
  WriteEscaped(fd, text);
  WriteAll(fd, "\n");
  for (size_t i = steps.size(); i-- > 0;) {
    WriteAll(fd, "    ");
    WriteEscaped(fd, steps[i]);
    WriteAll(fd, "\n");
  }
}

}  // namespace lorvex::listfile

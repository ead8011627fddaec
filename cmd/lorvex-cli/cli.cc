#include "cmd/lorvex-cli/cli.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction, sigaltstack
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>

#include "cmd/lorvex-cli/config.h"
#include "cmd/lorvex-cli/display.h"
#include "cmd/lorvex-cli/edit.h"
#include "cmd/lorvex-cli/merge.h"
#include "cmd/lorvex-cli/output.h"
#include "cmd/lorvex-cli/slips.h"
#include "lorvex/trace.h"

namespace lorvex::cli {
namespace {

void WriteAll(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;  // nowhere left to report a failing standard error
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Turns "binary(_ZN6lorvex3cli5_mainEv+0x1d) [0x4011]" into
// "lorvex::cli::_main()+0x1d  (binary)"; other lines stay as they are.
std::string DemangleFrame(const char* line) {
  std::string text = line;
  size_t open = text.find('(');
  size_t plus = text.find('+', open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return text;
  std::string mangled = text.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
  if (status != 0 || demangled == nullptr) return text;
  size_t close = text.find(')', plus);
  std::string offset =
      text.substr(plus, close == std::string::npos ? std::string::npos : close - plus);
  return std::string(demangled.get()) + offset + "  (" + text.substr(0, open) + ")";
}

// The native frames, for what the tool's own steps cannot explain: an
// exception nobody expected. The program exports no symbols, so its own
// frames read "lorvex(+0x1d2f)": addr2line -Cfe with the binary names them.
std::string NativeFrames() {
  void* frames[64];
  int n = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, n);
  std::string out = "call stack:\n";
  for (int i = 1; i < n; ++i) {
    out += "  ";
    out += symbols != nullptr ? DemangleFrame(symbols[i]) : "?";
    out += "\n";
  }
  std::free(symbols);
  return out;
}

// "panic: " and the text, then the steps, innermost first, one per line.
std::string Report(std::string_view text, const std::vector<std::string>& trace) {
  std::string out = "panic: ";
  out += EscapeMessage(text);
  out += "\n";
  for (const std::string& step : trace) out.append("    ").append(EscapeControls(step)) += "\n";
  return out;
}

void OnTerminate() {
  std::string text = "uncaught exception";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {
    }
  }
  // No handler caught the exception, so the stack was not unwound: the steps
  // and the frames are still those of the throw.
  WriteAll(Report(text, CurrentSteps()) + NativeFrames());
  std::_Exit(2);
}

// The crash report writes with no allocation: the crash may have happened
// inside the allocator, or on a stack that has no room left.
void WriteEscaped(std::string_view text) {
  char buf[256];
  size_t n = 0;
  for (char c : text) {
    if (n + 4 > sizeof buf) {
      WriteAll({buf, n});
      n = 0;
    }
    // The escapes of EscapeControls, but for the C1 controls, which stay.
    const auto u = static_cast<unsigned char>(c);
    static constexpr char kShort[] = "0\0\0\0\0\0\0abtnvfr\0\0\0\0\0\0\0\0\0\0\0\0\0e";
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (u < 0x20 && kShort[u] != '\0') {
      buf[n++] = '\\';
      buf[n++] = kShort[u];
    } else if (u < 0x20 || u == 0x7F) {
      buf[n++] = '\\';
      buf[n++] = 'x';
      buf[n++] = kHex[u >> 4];
      buf[n++] = kHex[u & 0xF];
    } else {
      buf[n++] = c;
    }
  }
  WriteAll({buf, n});
}

void OnCrash(int sig) {
  WriteAll("panic: signal: SIG");
  WriteAll(sigabbrev_np(sig) != nullptr ? sigabbrev_np(sig) : "?");
  WriteAll("\n");
  const std::vector<std::string>& steps = StepsInProgress();
  for (size_t i = steps.size(); i-- > 0;) {
    WriteAll("    ");
    WriteEscaped(steps[i]);
    WriteAll("\n");
  }
  WriteAll("call stack:\n");
  void* frames[64];
  int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
  // End by the signal itself, as the crash would have without this report.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The sanitizers report crashes themselves, and better.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||
                            __has_feature(memory_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

void InstallCrashReport() {
  if (kSanitized) return;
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

void UseCrashStack() {
  // A stack overflow leaves no room for the handler on the thread's own
  // stack. The stack is kept for the thread's whole life and never freed:
  // a free of that size at exit makes the allocator consolidate all the
  // small blocks the run has freed, a few percent of a large run's time.
  // Left uninitialised, its pages take no memory until a crash uses them.
  static thread_local char* stack = nullptr;
  if (stack != nullptr) return;
  constexpr size_t size = size_t{64} << 10;
  stack = new char[size];
  stack_t ss = {};
  ss.ss_sp = stack;
  ss.ss_size = size;
  sigaltstack(&ss, nullptr);
}

void Panic(const Error& err) {
  WriteAll(Report(err.text(), err.trace()));
  std::_Exit(2);
}

Error _main(const std::vector<std::string>& args) { return RunSteps(getConfig(args)); }

Error RunSteps(const config& c) {
  if (!c.mergeme.empty()) {
    if (c.targets.empty()) {
      return Error::New("no list file to merge " + c.mergeme + " into: -f names no file");
    }
    Step step("merge of", c.mergeme + " into " + c.targets[0]);
    if (Error e = merge(c.dry, c.targets[0], c.mergeme); !e.ok()) return e;
  }
  if (c.edit) {
    Step step("edit of", c.file);
    if (Error e = edit(c.dry, c.targets); !e.ok()) return e;
  }
  Step step("display of", c.file);
  StdoutOutput out;
  return dump(c.dry, out, c.targets, c.tags, c.search, c.root, c.targetsFromDirectory);
}

namespace {

// The run's work has a thread of its own with a stack of this size: item
// trees as deep as the reader accepts are walked by recursion (decoding,
// comparing, searching, writing, moving, copying and destroying items),
// which at the deepest takes a few megabytes, more than the main thread may
// be given (ulimit -s). Only the pages in use take memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kWorkStackBytes = size_t{1} << 30;  // instrumented frames are far larger
#else
constexpr size_t kWorkStackBytes = size_t{64} << 20;
#endif

// Runs `work` on a thread with a stack of kWorkStackBytes and waits for it;
// on the calling thread when no such thread can be started.
void RunOnWorkStack(const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    // One malloc arena, as with a single thread: the main thread only waits.
    mallopt(M_ARENA_MAX, 1);
    auto run = [](void* w) -> void* {
      if (!kSanitized) UseCrashStack();
      (*static_cast<const std::function<void()>*>(w))();
      return nullptr;
    };
    started = pthread_attr_setstacksize(&attr, kWorkStackBytes) == 0 &&
              pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attr);
  }
  if (started) {
    // The signals that end a run go to the work thread alone, which holds
    // them back while it rewrites a list; the waiting thread must not take
    // them meanwhile.
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    pthread_join(thread, nullptr);
  } else {
    work();
  }
}

}  // namespace

int Main(int argc, char** argv) {
  std::set_terminate(OnTerminate);
  InstallCrashReport();
  std::vector<std::string> args(argv, argv + argc);
  // Nothing here catches exceptions: only the system throws (std::bad_alloc,
  // say), and OnTerminate reports it with the stack as it stood at the throw.
  Error err;
  // The options are read here, so that -h and option errors end the process
  // before any thread is started; only the steps need the large stack.
  const config c = getConfig(args);
  RunOnWorkStack([&] { err = RunSteps(c); });
  if (!err.ok()) Panic(WithAdvice(err, c.file));
  return 0;
}

}  // namespace lorvex::cli

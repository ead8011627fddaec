#include "cmd/lorvex-cli/cli.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <new>

#include "cmd/lorvex-cli/config.h"
#include "cmd/lorvex-cli/display.h"
#include "cmd/lorvex-cli/edit.h"
#include "cmd/lorvex-cli/merge.h"
#include "cmd/lorvex-cli/output.h"

namespace lorvex::cli {
namespace {

// Turns "binary(_ZN6lorvex3cli5_mainEv+0x1d) [0x4011]" into
// "lorvex::cli::_main()+0x1d"; other lines stay as they are.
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

void WriteTrace() {
  void* frames[64];
  int n = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, n);
  std::string out = "\ncall stack:\n";
  for (int i = 1; i < n; ++i) {
    out += "  ";
    out += symbols != nullptr ? DemangleFrame(symbols[i]) : "?";
    out += "\n";
  }
  std::free(symbols);
  std::fwrite(out.data(), 1, out.size(), stderr);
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
  Panic(text);
}

}  // namespace

void Panic(const std::string& text) {
  std::string head = "panic: " + text + "\n";
  std::fwrite(head.data(), 1, head.size(), stderr);
  WriteTrace();
  std::fflush(stderr);
  std::_Exit(2);
}

Error _main(const std::vector<std::string>& args) {
  const config c = getConfig(args);
  if (!c.mergeme.empty()) {
    if (c.targets.empty()) {
      return Error::New("no list file to merge " + c.mergeme + " into: -f names no file");
    }
    if (Error e = merge(c.dry, c.targets[0], c.mergeme); !e.ok()) return e;
  }
  if (c.edit) {
    if (Error e = edit(c.dry, c.targets); !e.ok()) return e;
  }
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
      (*static_cast<const std::function<void()>*>(w))();
      return nullptr;
    };
    started = pthread_attr_setstacksize(&attr, kWorkStackBytes) == 0 &&
              pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attr);
  }
  if (started) {
    pthread_join(thread, nullptr);
  } else {
    work();
  }
}

}  // namespace

int Main(int argc, char** argv) {
  std::set_terminate(OnTerminate);
  std::vector<std::string> args(argv, argv + argc);
  Error err;
  RunOnWorkStack([&] {
    try {
      err = _main(args);
    } catch (const std::exception& e) {
      // Only the system throws here (std::bad_alloc, say); report it like
      // any other failure rather than aborting without a word.
      Panic(e.what());
    }
  });
  if (!err.ok()) Panic(err.text());
  return 0;
}

}  // namespace lorvex::cli

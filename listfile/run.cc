#include "listfile/run.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "listfile/signals.h"
#include "listfile/std_streams.h"
#include "lorvex/trace.h"
#include "lorvex/work_stack.h"

namespace lorvex::listfile {
namespace {

// "panic: " and the text, then the steps, innermost first, one per line.
std::string Report(std::string_view text, const std::vector<std::string>& trace) {
  std::string out = "panic: ";
  out += EscapeMessage(text);
  out += "\n";
  for (const std::string& step : trace) out.append("    ").append(EscapeControls(step)) += "\n";
  return out;
}

}  // namespace

void Panic(const Error& err) {
  WriteToStandardError(Report(err.text(), err.trace()));
  // A held signal that arrived after a failed rewrite ends the run now.
  ReleaseAfterReport();
  std::_Exit(2);
}

namespace {

void (*work_started_hook)() = nullptr;

void* RunWork(void* work) {
  UseCrashStack();
  UnblockHeldSignals();
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

// The work of the stack switch below: makecontext passes int arguments only.
const std::function<void()>* switched_work = nullptr;

void RunSwitchedWork() { RunWork(const_cast<std::function<void()>*>(switched_work)); }

// Runs `work` on the main thread, switched to a stack of kWorkStackBytes
// below a guard page, so that an overflow still ends in the crash report on
// the main thread's own signal stack. No second thread ever starts: the
// allocator and the run's reference counts keep their single-thread paths,
// which a thread, once started, gives up for the rest of the process. The
// stack is left to the process exit. False when it cannot be had.
bool RunOnSwitchedStack(const std::function<void()>& work) {
  const size_t guard = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* base = mmap(nullptr, kWorkStackBytes + guard, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return false;
  if (mprotect(base, guard, PROT_NONE) != 0) {
    munmap(base, kWorkStackBytes + guard);
    return false;
  }
  ucontext_t main_context;
  ucontext_t work_context;
  if (getcontext(&work_context) != 0) {
    munmap(base, kWorkStackBytes + guard);
    return false;
  }
  work_context.uc_stack.ss_sp = static_cast<char*>(base) + guard;
  work_context.uc_stack.ss_size = kWorkStackBytes;
  work_context.uc_link = &main_context;
  switched_work = &work;
  makecontext(&work_context, RunSwitchedWork, 0);
  // The switch back restores the mask saved here, with the held signals
  // blocked, as after a thread's join: a failed rewrite's report is still
  // written before a held signal ends the run.
  return swapcontext(&main_context, &work_context) == 0;
}

bool UsesWorkThread() {
#if defined(__SANITIZE_ADDRESS__)
  return true;  // the address sanitizer does not follow a switch of stacks
#else
  return work_started_hook != nullptr;
#endif
}

}  // namespace

bool StartWorkThread(const std::function<void()>& work, pthread_t* thread) {
  return StartWorkStackThread(RunWork, const_cast<std::function<void()>*>(&work), thread);
}

// The held signals are blocked on the main thread before the work starts:
// a work thread inherits the mask and unblocks them itself, as does the
// work on the switched stack, and the main thread keeps them blocked until
// the run's end (ReleaseAfterReport).
void RunOnWorkStack(const std::function<void()>& work) {
  BlockHeldSignals();
  if (!UsesWorkThread() && RunOnSwitchedStack(work)) return;
  // One malloc arena, as with a single thread: the main thread only waits.
  mallopt(M_ARENA_MAX, 1);
  pthread_t thread;
  if (!StartWorkThread(work, &thread)) {
    RunWork(const_cast<std::function<void()>*>(&work));
    return;
  }
  if (work_started_hook != nullptr) work_started_hook();
  pthread_join(thread, nullptr);
}

void SetWorkStartedHookForTesting(void (*hook)()) { work_started_hook = hook; }

}  // namespace lorvex::listfile

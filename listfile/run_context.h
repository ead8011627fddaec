// What one run keeps from step to step besides the list files: the locks it
// holds, the notices it gives only once, and what it leaves to the process
// exit. Each program's main owns one context and installs it for the run
// (RunContext::Use); the list-file operations and the steps reach it
// through ThisRun(). Without an installed context each thread has one of
// its own, so that a test's threads stand for runs of their own.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace lorvex::listfile {

class RunContext {
 public:
  RunContext() = default;
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // Installs `context` as the run's until it is destroyed; main installs
  // the one it owns before the work starts.
  class Use {
   public:
    explicit Use(RunContext* context);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    RunContext* previous_;
  };

  // Makes the calling thread work within `context`'s run, when no context
  // is installed, until it is destroyed: for a thread that a run starts for
  // a part of its work, which must see the run's locks and notices.
  class Share {
   public:
    explicit Share(RunContext* context);
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    RunContext* previous_;
  };

  // The locks the run holds, by device and inode, with the number of
  // ListFiles that use each: a lock held once is never waited for again.
  using LockKey = std::pair<dev_t, ino_t>;
  std::map<LockKey, int>& held_locks() { return held_locks_; }

  // True the first time the notice `kind` about `what` and `detail` (a
  // file, an item's text, a key, ...) is asked about in the run, false
  // afterwards: for lines said once per run. Safe on any thread.
  bool FirstTime(std::string_view kind, std::string_view what = {}, std::string_view detail = {});

  // Forgets the notices given, for tests that run several commands in one
  // context.
  void ForgetNotices();

  // Whether the display may leave its document to the process exit instead
  // of freeing it item by item: main says so; a test, which goes on, never.
  void AllowLeavingToExit() { leaves_to_exit_ = true; }
  bool leaves_to_exit() const { return leaves_to_exit_; }

  // Keeps `object` reachable and never frees it: the exit gives its memory
  // back at once, where freeing it would walk it. One object a run (the
  // first display's document, so that a later one does not add to it);
  // false when one is kept already, or leaving is not allowed: the caller
  // then frees it.
  bool LeaveToExit(void* object);

 private:
  std::map<LockKey, int> held_locks_;
  std::mutex notices_mu_;
  std::set<std::string> notices_;
  bool leaves_to_exit_ = false;
  // A plain pointer in the context's own memory, which main keeps for the
  // whole process, so that the leak checker finds it.
  void* left_ = nullptr;
};

// The run's context: the one installed, else the one the calling thread
// shares, else the thread's own.
RunContext& ThisRun();

}  // namespace lorvex::listfile

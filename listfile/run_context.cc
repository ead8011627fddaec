/*
 * Finds the context the calling code works in, the process-wide pointer before the thread's own;
 * the scope guards save and restore these pointers, so nested ones must end in reverse order.
 */
#include "listfile/run_context.h"

#include <utility>

namespace lorvex::listfile {
namespace {

RunContext* installed = nullptr;
thread_local RunContext* shared = nullptr;

}  // namespace

RunContext::Use::Use(RunContext* context) : previous_(installed) { installed = context; }

RunContext::Use::~Use() { installed = previous_; }

RunContext::Share::Share(RunContext* context) : previous_(shared) { shared = context; }

RunContext::Share::~Share() { shared = previous_; }

bool RunContext::FirstTime(std::string_view kind, std::string_view what, std::string_view detail) {
  // Lengths first, so that no two notices share a key whatever their texts.
  std::string key = std::to_string(kind.size()) + ":" + std::to_string(what.size()) + ":";
  // The detail needs no length, being the rest: "ab", "c" gives "2:1:abc", but "a", "bc" gives
  // "1:2:abc".
  key.append(kind).append(what).append(detail);
  const std::lock_guard<std::mutex> lock(notices_mu_);
  // Lookup and insertion are one step under the lock, so two threads asking at once cannot both
  // get true.
  return notices_.insert(std::move(key)).second;
}

void RunContext::ForgetNotices() {
  const std::lock_guard<std::mutex> lock(notices_mu_);
  notices_.clear();
}

bool RunContext::LeaveToExit(void* object) {
  if (!leaves_to_exit_ || left_ != nullptr) return false;
  left_ = object;
  return true;
}

RunContext& ThisRun() {
  if (installed != nullptr) return *installed;
  if (shared != nullptr) return *shared;
  // Built on the thread's first arrival here and destroyed at its exit, so the reference must not
  // outlive the thread.
  thread_local RunContext own;
  return own;
}

}  // namespace lorvex::listfile

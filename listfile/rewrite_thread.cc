#include "listfile/rewrite_thread.h"

#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "listfile/run_context.h"
#include "lorvex/trace.h"
#include "lorvex/work_stack.h"

namespace lorvex::listfile {
namespace {

// What the thread needs of the one that starts it: the run and its steps.
struct ThreadStart {
  RewriteOnThread* rewrite;
  RunContext* run;
  std::vector<std::string> steps;  // outermost first
};

}  // namespace

RewriteOnThread::~RewriteOnThread() { (void)Finish(); }

void RewriteOnThread::Run() {
  error_ = file_->Rewrite(*content_, when_);
  // Closing the former file gives its blocks back, which takes a while for
  // a large list: done here, beside the caller's work.
  file_.reset();
  {
    // The caller may still wait for the last blocks to be made.
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait(lock, [&] { return made_; });
  }
  content_.reset();
}

void* RewriteOnThread::Work(void* arg) {
  const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  UseCrashStack();
  const RunContext::Share share(start->run);
  std::deque<Step> steps;
  for (const std::string& step : start->steps) steps.emplace_back(step, "");
  start->rewrite->Run();
  return nullptr;
}

Error RewriteOnThread::Start(std::unique_ptr<ListFile> file,
                             std::unique_ptr<yaml::BlockSource> content, WhenBusy when) {
  (void)Finish();
  file_ = std::move(file);
  content_ = std::move(content);
  when_ = when;
  made_ = false;
  error_ = Error();
  // Held before the thread starts, so that it inherits the mask.
  hold_.emplace();
  auto start = std::make_unique<ThreadStart>(ThreadStart{this, &ThisRun(), StepsInProgress()});
  // The thread may write the whole text itself (a source without threads
  // of its own), item trees as deep as they come.
  threaded_ = StartWorkStackThread(&RewriteOnThread::Work, start.get(), &thread_);
  if (!threaded_) {
    made_ = true;
    Run();
    return Finish();
  }
  (void)start.release();  // the thread's now
  content_->MakeAll();
  {
    const std::lock_guard<std::mutex> lock(mu_);
    made_ = true;
  }
  changed_.notify_all();
  return Error();
}

Error RewriteOnThread::Finish() {
  if (!hold_) return Error();
  if (threaded_) {
    pthread_join(thread_, nullptr);
    threaded_ = false;
  }
  Error err = std::move(error_);
  error_ = Error();
  // The report of a failure may name a file that keeps the run's result.
  if (!err.ok()) HoldUntilReport();
  hold_.reset();
  return err;
}

}  // namespace lorvex::listfile

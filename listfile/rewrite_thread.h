// A list's rewrite on a thread of its own, so that the run's work after it
// (a display, built meanwhile and shown only once the list is written) does
// not wait for the disk: the new file's flush, the exchange, the flush of
// the directory and the closing of the former file go on beside it.
//
// The thread works within the run's context and under its steps, so its
// locks, notices and errors are the run's. The held signals are held from
// Start until Finish, on the calling thread and on the rewrite's alike: a
// signal that arrives meanwhile takes effect once the rewrite is done, and
// after a failed one only once the failure is reported (HoldUntilReport).
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "listfile/list_file.h"
#include "listfile/signals.h"
#include "lorvex/error.h"
#include "lorvex/yaml_write.h"

namespace lorvex::listfile {

class RewriteOnThread {
 public:
  RewriteOnThread() = default;
  // Finishes a rewrite still under way.
  ~RewriteOnThread();
  RewriteOnThread(const RewriteOnThread&) = delete;
  RewriteOnThread& operator=(const RewriteOnThread&) = delete;

  // Starts file->Rewrite(*content, when) on a thread of its own, which
  // takes over the file and the content and lets both go there once the
  // rewrite is done. Returns once every block of `content` is made
  // (BlockSource::MakeAll, which this thread helps with), so that what it
  // reads may change. Where no thread can be started, the rewrite runs
  // here, whole, and its error is returned.
  Error Start(std::unique_ptr<ListFile> file, std::unique_ptr<yaml::BlockSource> content,
              WhenBusy when);

  // Whether a rewrite was started and not finished yet.
  bool started() const { return hold_.has_value(); }

  // Waits for the rewrite to end and gives its error; ok when none was
  // started.
  Error Finish();

 private:
  static void* Work(void* arg);
  void Run();

  std::unique_ptr<ListFile> file_;
  std::unique_ptr<yaml::BlockSource> content_;
  WhenBusy when_ = WhenBusy::kWait;
  std::optional<SignalHold> hold_;
  pthread_t thread_{};
  bool threaded_ = false;
  Error error_;

  // Guards made_: whether the caller is done with the content, so that the
  // thread may let it go.
  std::mutex mu_;
  std::condition_variable changed_;
  bool made_ = false;
};

}  // namespace lorvex::listfile

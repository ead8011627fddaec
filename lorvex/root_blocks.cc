#include "lorvex/root_blocks.h"

#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigset_t

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lorvex/todo.h"

namespace lorvex {
namespace {

// Enough to keep a few threads busy on a large list, few enough that a run
// costs far more than the thread that writes it.
constexpr size_t kItemsPerRun = 4096;
constexpr unsigned kMaxThreads = 8;

constexpr std::array<const char*, 3> kListNames = {"todo", "scheduled", "done"};

// The items [begin, end) of one of the three lists.
struct Run {
  size_t list;
  size_t begin;
  size_t end;
};

class BlocksOnThreads final : public yaml::BlockSource {
 public:
  explicit BlocksOnThreads(const Root& root) : lists_{&root.todo, &root.scheduled, &root.done} {
    for (size_t list = 0; list < lists_.size(); ++list) {
      const size_t n = lists_[list]->size();
      const size_t hint = WrittenSizeHint(*lists_[list]);
      size_t begin = 0;
      do {
        const size_t end = std::min(n, begin + kItemsPerRun);
        runs_.push_back(Run{list, begin, end});
        // The list's share of the hint, and a little more, so that a run
        // seldom outgrows its reservation.
        reserve_.push_back(n == 0 ? 64 : hint / n * (end - begin) * 9 / 8 + 256);
        begin = end;
      } while (begin < n);
    }
    blocks_.resize(runs_.size());
    done_ = std::make_unique<std::atomic<bool>[]>(runs_.size());
    if (runs_.size() > 1) StartThreads();
  }

  ~BlocksOnThreads() override {
    // The threads stop at the next run they would claim.
    claimed_.store(runs_.size());
    JoinThreads();
  }

  BlocksOnThreads(const BlocksOnThreads&) = delete;
  BlocksOnThreads& operator=(const BlocksOnThreads&) = delete;

  bool Next(std::string_view* block) override {
    if (next_ == runs_.size()) {
      JoinThreads();
      *block = {};
      return false;
    }
    if (threads_.empty()) {
      // No thread could be started: the runs are written here, in turn.
      WriteRun(next_);
    } else {
      done_[next_].wait(false, std::memory_order_acquire);
    }
    *block = blocks_[next_++];
    return true;
  }

 private:
  void StartThreads() {
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const size_t count = std::min<size_t>({kMaxThreads, cores, runs_.size()});
    // The threads are made with every signal blocked but those of a crash,
    // which must reach the crash report wherever they arise.
    sigset_t all, saved;
    sigfillset(&all);
    for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, crash);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    for (size_t i = 0; i < count; ++i) {
      pthread_t thread;
      if (pthread_create(&thread, nullptr, &BlocksOnThreads::Work, this) != 0) break;
      threads_.push_back(thread);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (threads_.empty()) claimed_.store(0);
  }

  void JoinThreads() {
    for (pthread_t thread : threads_) pthread_join(thread, nullptr);
    threads_.clear();
  }

  static void* Work(void* self) {
    auto* blocks = static_cast<BlocksOnThreads*>(self);
    for (;;) {
      const size_t run = blocks->claimed_.fetch_add(1);
      if (run >= blocks->runs_.size()) return nullptr;
      blocks->WriteRun(run);
      blocks->done_[run].store(true, std::memory_order_release);
      blocks->done_[run].notify_one();
    }
  }

  // Writes run `i` into its block as the one writer of the whole document
  // writes it at that place.
  void WriteRun(size_t i) {
    const Run& run = runs_[i];
    const std::vector<Todo>& list = *lists_[run.list];
    yaml::Writer w;
    w.Reserve(reserve_[i]);
    // The document's mapping, with the keys of the lists before this one.
    w.BeginMapping();
    if (run.begin == 0) {
      w.Continue(static_cast<int>(run.list));
      w.Key(kListNames[run.list]);
      w.BeginSequence();
    } else {
      w.Continue(static_cast<int>(run.list) + 1);
      w.BeginSequence();
      w.Continue(static_cast<int>(run.begin));
    }
    for (size_t item = run.begin; item < run.end; ++item) MarshalTodo(list[item], w);
    if (run.end == list.size()) w.EndSequence();
    blocks_[i] = w.TakeOutput();
  }

  const std::array<const std::vector<Todo>*, 3> lists_;
  std::vector<Run> runs_;
  std::vector<size_t> reserve_;
  std::vector<std::string> blocks_;
  std::unique_ptr<std::atomic<bool>[]> done_;
  std::atomic<size_t> claimed_{0};
  std::vector<pthread_t> threads_;
  size_t next_ = 0;
};

}  // namespace

std::unique_ptr<yaml::BlockSource> MarshalYAMLInBlocks(Root& root) {
  SetWriteFlags(root);
  return std::make_unique<BlocksOnThreads>(root);
}

}  // namespace lorvex

#include "lorvex/root_blocks.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lorvex/todo.h"
#include "lorvex/work_stack.h"

namespace lorvex {
namespace {

// Enough to keep a few threads busy on a large list, few enough that a run
// costs far more than the thread that writes it.
constexpr size_t kItemsPerRun = 4096;
constexpr unsigned kMaxThreads = 12;
constexpr size_t kRoomPerItem = 256;

constexpr std::array<const char*, 3> kListNames = {"todo", "scheduled", "done"};

// The items [begin, end) of one of the three lists.
struct Run {
  size_t list;
  size_t begin;
  size_t end;
};

class BlocksOnThreads final : public yaml::BlockSource {
 public:
  explicit BlocksOnThreads(Root& root) : lists_{&root.todo, &root.scheduled, &root.done} {
    for (size_t list = 0; list < lists_.size(); ++list) {
      const size_t n = lists_[list]->size();
      size_t begin = 0;
      do {
        const size_t end = std::min(n, begin + kItemsPerRun);
        runs_.push_back(Run{list, begin, end});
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
    // Without threads of its own the runs are written here, in turn; with
    // them, the blocks are taken as soon as they are done.
    while (!done_[next_].load(std::memory_order_acquire)) {
      if (!threads_.empty() || !WriteClaimedRun()) done_[next_].wait(false);
    }
    *block = blocks_[next_++];
    return true;
  }

  void MakeAll() override {
    // The calling thread has nothing else to do: it writes runs too.
    while (WriteClaimedRun()) {
    }
    for (size_t i = 0; i < runs_.size(); ++i) done_[i].wait(false, std::memory_order_acquire);
  }

 private:
  void StartThreads() {
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const size_t count = std::min<size_t>({kMaxThreads, cores, runs_.size()});
    for (size_t i = 0; i < count; ++i) {
      pthread_t thread;
      if (!StartHelperThread(&BlocksOnThreads::Work, this, &thread)) break;
      threads_.push_back(thread);
    }
  }

  void JoinThreads() {
    for (pthread_t thread : threads_) pthread_join(thread, nullptr);
    threads_.clear();
  }

  static void* Work(void* self) {
    auto* blocks = static_cast<BlocksOnThreads*>(self);
    while (blocks->WriteClaimedRun()) {
    }
    return nullptr;
  }

  // Claims the next run not claimed yet and writes it; false when none is
  // left.
  bool WriteClaimedRun() {
    const size_t run = claimed_.fetch_add(1);
    if (run >= runs_.size()) return false;
    WriteRun(run);
    done_[run].store(true, std::memory_order_release);
    done_[run].notify_all();
    return true;
  }

  // Writes run `i` into its block as the one writer of the whole document
  // writes it at that place.
  void WriteRun(size_t i) {
    const Run& run = runs_[i];
    std::vector<Todo>& list = *lists_[run.list];
    // The flags as MarshalYAML sets them: no timestamp in todo.
    for (size_t item = run.begin; item < run.end; ++item) list[item].writeTS = run.list != 0;
    yaml::Writer w;
    // Room that the items seldom outgrow; what they leave unused is never
    // touched.
    w.Reserve((run.end - run.begin) * kRoomPerItem);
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

  const std::array<std::vector<Todo>*, 3> lists_;
  std::vector<Run> runs_;
  std::vector<std::string> blocks_;
  std::unique_ptr<std::atomic<bool>[]> done_;
  std::atomic<size_t> claimed_{0};
  std::vector<pthread_t> threads_;
  size_t next_ = 0;
};

}  // namespace

std::unique_ptr<yaml::BlockSource> MarshalYAMLInBlocks(Root& root) {
  return std::make_unique<BlocksOnThreads>(root);
}

}  // namespace lorvex

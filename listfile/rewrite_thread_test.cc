#include "listfile/rewrite_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigset_t

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "listfile/run_context.h"
#include "listfile/scratch_dir_testing.h"
#include "lorvex/trace.h"

namespace lorvex::listfile {
namespace {

bool Blocked(int sig) {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, sig) == 1;
}

// What a CountingSource saw; it outlives the source, which the rewrite's
// thread lets go.
struct Seen {
  std::atomic<int> make_all{0};
  std::atomic<bool> taken_while_held{true};
};

// A text of several blocks that counts the calls of MakeAll and checks, at
// each block, that the held signals are blocked on the taking thread.
class CountingSource final : public yaml::BlockSource {
 public:
  CountingSource(std::vector<std::string> blocks, Seen* seen)
      : blocks_(std::move(blocks)), seen_(seen) {}
  bool Next(std::string_view* block) override {
    if (!Blocked(SIGTERM) || !Blocked(SIGINT)) seen_->taken_while_held = false;
    if (next_ == blocks_.size()) {
      *block = {};
      return false;
    }
    *block = blocks_[next_++];
    return true;
  }
  void MakeAll() override { ++seen_->make_all; }

 private:
  std::vector<std::string> blocks_;
  Seen* seen_;
  size_t next_ = 0;
};

class RewriteOnThreadTest : public testing::ScratchDir {};

TEST_F(RewriteOnThreadTest, WritesTheBlocksUnderTheRunsLockAndSignalsHeld) {
  Write("list.yaml", "todo: [old]\n");
  ASSERT_FALSE(Blocked(SIGTERM));
  auto file = std::make_unique<ListFile>();
  ASSERT_TRUE(ListFile::Lock(Path("list.yaml"), false, file.get()).ok());
  ASSERT_EQ(ThisRun().held_locks().size(), 1u);
  Seen seen;
  auto source = std::make_unique<CountingSource>(
      std::vector<std::string>{"todo:\n", "- new\n", "- newer\n", "scheduled: []\ndone: []\n"},
      &seen);
  RewriteOnThread rewrite;
  ASSERT_TRUE(rewrite.Start(std::move(file), std::move(source), WhenBusy::kWait).ok());
  EXPECT_TRUE(rewrite.started());
  EXPECT_EQ(seen.make_all, 1);
  // Held here too until the rewrite is done.
  EXPECT_TRUE(Blocked(SIGTERM));
  ASSERT_TRUE(rewrite.Finish().ok());
  EXPECT_FALSE(rewrite.started());
  EXPECT_FALSE(Blocked(SIGTERM));
  EXPECT_TRUE(seen.taken_while_held);
  EXPECT_EQ(Read("list.yaml"), "todo:\n- new\n- newer\nscheduled: []\ndone: []\n");
  // The lock was the run's, and was let go in the run's table.
  EXPECT_TRUE(ThisRun().held_locks().empty());
  EXPECT_EQ(Entries(), std::vector<std::string>{"list.yaml"});
}

TEST_F(RewriteOnThreadTest, AFailureCarriesTheCallersStepsAndHoldsTheSignals) {
  Write("list.yaml", "todo: [old]\n");
  auto file = std::make_unique<ListFile>();
  ASSERT_TRUE(ListFile::Lock(Path("list.yaml"), false, file.get()).ok());
  // Another program replaces the list after it was locked.
  Write("other.yaml", "todo: [theirs]\n");
  ASSERT_EQ(rename(Path("other.yaml").c_str(), Path("list.yaml").c_str()), 0);
  Error e;
  {
    const Step step("refreshing", "list.yaml");
    RewriteOnThread rewrite;
    ASSERT_TRUE(rewrite
                    .Start(std::move(file), std::make_unique<yaml::WholeBlock>("todo: [new]\n"),
                           WhenBusy::kWait)
                    .ok());
    e = rewrite.Finish();
  }
  ASSERT_FALSE(e.ok());
  EXPECT_NE(e.text().find("replaced meanwhile"), std::string::npos) << e.text();
  EXPECT_EQ(e.trace(), std::vector<std::string>{"refreshing list.yaml"});
  EXPECT_EQ(Read("list.yaml"), "todo: [theirs]\n");
  // Until the failure is reported.
  EXPECT_TRUE(Blocked(SIGTERM));
  ReleaseAfterReport();
  EXPECT_FALSE(Blocked(SIGTERM));
  EXPECT_TRUE(ThisRun().held_locks().empty());
}

}  // namespace
}  // namespace lorvex::listfile

#include "listfile/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace lorvex::listfile {
namespace {

// What WriteCrashLines writes to a pipe.
std::string CrashLines(std::string_view text, const std::vector<std::string>& steps) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  WriteCrashLines(fds[1], text, steps);
  close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  return out;
}

TEST(CrashReport, EscapesEveryControlAsTheMessagesDo) {
  std::string c0;
  for (int c = 0; c < 0x20; ++c) c0.push_back(static_cast<char>(c));
  const std::string escaped_c0 =
      "\\0\\x01\\x02\\x03\\x04\\x05\\x06\\a\\b\\t\\n\\v\\f\\r\\x0E\\x0F"
      "\\x10\\x11\\x12\\x13\\x14\\x15\\x16\\x17\\x18\\x19\\x1A\\e\\x1C\\x1D\\x1E\\x1F";
  struct Case {
    std::string text;
    std::vector<std::string> steps;  // outermost first
    std::string want;
  };
  const Case cases[] = {
      {"signal: SIGSEGV",
       {"display of lists", "reading lists/home.yaml"},
       "panic: signal: SIGSEGV\n    reading lists/home.yaml\n    display of lists\n"},
      {c0, {}, "panic: " + escaped_c0 + "\n"},
      {"x",
       {"reading d/a\nb\x1b[2J\x7f\xc2\x85\xc2\x9b\xc2\xa0.yaml"},
       "panic: x\n    reading d/a\\nb\\e[2J\\x7F\\N\\x9B\xc2\xa0.yaml\n"},
      // Longer than the writer's buffer, escapes across its end.
      {std::string(300, '\x1f'),
       {},
       "panic: " +
           [] {
             std::string s;
             for (int i = 0; i < 300; ++i) s += "\\x1F";
             return s;
           }() +
           "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(CrashLines(c.text, c.steps), c.want) << c.want;
}

volatile sig_atomic_t interrupts = 0;
void CountInterrupt(int) { interrupts = interrupts + 1; }

// Counts SIGINT instead of ending the test; restores the disposition.
class InterruptCounter {
 public:
  InterruptCounter() {
    // Tests of failing rewrites before this one leave the held signals
    // waiting for a report that never comes in a test.
    ReleaseAfterReport();
    interrupts = 0;
    struct sigaction sa = {};
    sa.sa_handler = CountInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &saved_);
  }
  ~InterruptCounter() { sigaction(SIGINT, &saved_, nullptr); }

 private:
  struct sigaction saved_ {};
};

TEST(SignalHold, HoldsBackUntilTheEndOfTheRewrite) {
  InterruptCounter counter;
  {
    SignalHold hold;
    pthread_kill(pthread_self(), SIGINT);
    EXPECT_EQ(interrupts, 0);
    { SignalHold nested; }
    EXPECT_EQ(interrupts, 0) << "a nested hold keeps the outer one";
  }
  EXPECT_EQ(interrupts, 1);
}

TEST(SignalHold, AFailedRewriteHoldsUntilTheReport) {
  InterruptCounter counter;
  {
    SignalHold hold;
    pthread_kill(pthread_self(), SIGINT);
    HoldUntilReport();
  }
  UnblockHeldSignals();
  EXPECT_EQ(interrupts, 0);
  ReleaseAfterReport();
  EXPECT_EQ(interrupts, 1);
}

TEST(EditorSignals, IgnoredWhileTheEditorRunsWhichGetsThemAtTheirDefaults) {
  InterruptCounter counter;
  void (*xfsz)(int) = std::signal(SIGXFSZ, SIG_IGN);  // as the run has it
  int status = 0;
  {
    EditorSignals editor;
    pthread_kill(pthread_self(), SIGINT);
    EXPECT_EQ(interrupts, 0) << "ignored, not held back";
    // A child started with the editor's attributes dies of SIGINT and
    // SIGXFSZ, though the parent ignores them, and has them unblocked.
    for (const char* script : {"kill -INT $$; exit 0", "kill -XFSZ $$; exit 0"}) {
      SignalHold blocked_here;
      pid_t pid = -1;
      const char* argv[] = {"/bin/sh", "-c", script, nullptr};
      ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, editor.spawn_attributes(),
                            const_cast<char**>(argv), nullptr),
                0);
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status)) << script << " status " << status;
    }
  }
  std::signal(SIGXFSZ, xfsz);
  pthread_kill(pthread_self(), SIGINT);
  EXPECT_EQ(interrupts, 1) << "the disposition is back";
}

}  // namespace
}  // namespace lorvex::listfile

#include "cmd/lorvex-cli/edit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace lorvex::cli {
namespace {

TEST(ProcessState, DescribesExitsSignalsAndCores) {
  // Wait statuses as the kernel encodes them: the exit status in the second
  // byte; the signal in the low seven bits, 0x80 when a core was dumped.
  const std::pair<int, const char*> cases[] = {
      {0, "exit status 0"},
      {1 << 8, "exit status 1"},
      {255 << 8, "exit status 255"},
      {SIGKILL, "signal: killed"},
      {SIGINT, "signal: interrupt"},
      {SIGSEGV | 0x80, "signal: segmentation fault (core dumped)"},
      {SIGABRT | 0x80, "signal: aborted (core dumped)"},
      {SIGSYS, "signal: bad system call"},
      {34, "signal: signal 34"},
  };
  for (const auto& [status, want] : cases) EXPECT_EQ(ProcessState(status), want) << status;
}

TEST(LookPath, TakesTheFirstExecutableOnAnAbsoluteEntry) {
  char tmpl[] = "/tmp/lorvex-lookpath-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  for (const char* sub : {"/a", "/b", "/c"}) ASSERT_EQ(mkdir((dir + sub).c_str(), 0755), 0);
  auto make = [&](const std::string& path, mode_t mode) {
    std::ofstream(path) << "#!/bin/sh\n";
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  };
  make(dir + "/a/vim", 0644);                           // not executable
  ASSERT_EQ(mkdir((dir + "/b/vim").c_str(), 0755), 0);  // a directory
  make(dir + "/c/vim", 0755);
  const struct {
    std::string path_list;
    std::string want;  // the path found, or the error's text
  } cases[] = {
      {dir + "/a:" + dir + "/b:" + dir + "/c", dir + "/c/vim"},
      {dir + "/c//", dir + "/c/vim"},
      {"::" + dir + "/c", dir + "/c/vim"},
      {"c:" + dir + "/a", "exec: \"vim\": executable file not found in $PATH"},  // relative: never
      {"", "exec: \"vim\": executable file not found in $PATH"},
  };
  for (const auto& c : cases) {
    std::string found;
    Error e = LookPath("vim", c.path_list, &found);
    EXPECT_EQ(e.ok() ? found : e.text(), c.want) << c.path_list;
  }
  ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
}  // namespace lorvex::cli

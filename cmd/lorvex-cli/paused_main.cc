// The program with a pause between reading a list and rewriting it, for
// end-to-end tests of what happens when something changes a list meanwhile.
//
// When a rewrite is about to write (its first open for writing in the list's
// directory; the merge's files in the temporary directory do not count), the
// program creates the file "paused" in the directory named
// by LORVEX_PAUSE_DIR and waits until a file "go" appears there; then it goes
// on as the real program does. Without LORVEX_PAUSE_DIR it never pauses.
// With LORVEX_PAUSE_AT=install it pauses instead right before the rename
// that installs a new list, after every check of the list before it.
// With LORVEX_PAUSE_MAIN set too, the main thread pauses the same way right
// after it started the work thread ("main-paused", until "go"). With
// LORVEX_PAUSE_AFTER_WRITE set, the pause comes instead right after a rewrite
// in place wrote its marker (the first positioned write at offset 0 that
// begins with a NUL byte; the copy of the former content is written before),
// at the flush that follows it.
// The pause lets the rewrite's lease go, as the kernel does when a rewrite
// is held up past the lease-break time; with LORVEX_PAUSE_AFTER_WRITE=leased
// the lease is kept through the pause, as by a rewrite that is merely slow.
//
// LORVEX_WAIT_BOUND sets the waiting policy's bound, in seconds, for tests
// of a wait that runs out.
//
// With LORVEX_NO_EXCHANGE set, every exchange of two names is refused as by
// a file system that cannot exchange (EINVAL).
//
// With LORVEX_TEST_NO_TERMINAL set, the edit runs without a terminal, for
// the end-to-end tests that drive it with a stand-in editor over pipes.
//
// With LORVEX_TEST_CRASH set, the program crashes (SIGSEGV) when it opens a
// path that holds that text, for tests of the crash report.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>  // RENAME_EXCHANGE
#include <cstdlib>
#include <fstream>
#include <string>

#include "cmd/lorvex-cli/cli.h"
#include "cmd/lorvex-cli/edit.h"
#include "listfile/fs.h"
#include "listfile/listfile.h"
#include "listfile/run.h"
#include "listfile/std_streams.h"
#include "listfile/waiting.h"

namespace {

const char* pause_dir = nullptr;

void PauseUntilGo(const std::string& dir, const char* name) {
  std::ofstream(dir + "/" + name) << getpid() << "\n";
  while (access((dir + "/go").c_str(), F_OK) != 0) usleep(2000);
}

// Whether the directory open as `dirfd` is the temporary directory.
bool InTempDir(int dirfd) {
  struct stat dir, temp;
  return fstat(dirfd, &dir) == 0 && stat(lorvex::listfile::TempDir().c_str(), &temp) == 0 &&
         dir.st_dev == temp.st_dev && dir.st_ino == temp.st_ino;
}

class PausingFs : public lorvex::listfile::FileSystem {
 public:
  explicit PausingFs(std::string dir) : dir_(std::move(dir)) {}

  int Open(const std::string& path, int flags, mode_t mode) override {
    const char* crash = std::getenv("LORVEX_TEST_CRASH");
    if (crash != nullptr && *crash != '\0' && path.find(crash) != std::string::npos) {
      std::raise(SIGSEGV);
    }
    return FileSystem::Open(path, flags, mode);
  }

  int Openat(int dirfd, const std::string& name, int flags, mode_t mode) override {
    if (!paused_ && !after_write_ && !at_install_ && (flags & O_ACCMODE) != O_RDONLY &&
        !InTempDir(dirfd)) {
      paused_ = true;
      if (pause_dir != nullptr) PauseUntilGo(dir_, "paused");
    }
    return FileSystem::Openat(dirfd, name, flags, mode);
  }

  int Renameat(int fromdir, const std::string& from, int todir, const std::string& to) override {
    PauseAtInstall();
    return FileSystem::Renameat(fromdir, from, todir, to);
  }
  int Renameat2(int fromdir, const std::string& from, int todir, const std::string& to,
                unsigned flags) override {
    PauseAtInstall();
    if (no_exchange_ && (flags & RENAME_EXCHANGE) != 0) {
      errno = EINVAL;  // as a file system without the exchange says
      return -1;
    }
    return FileSystem::Renameat2(fromdir, from, todir, to, flags);
  }

  ssize_t Pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    const ssize_t written = FileSystem::Pwrite(fd, buf, n, offset);
    const bool marker = offset == 0 && n > 0 && *static_cast<const char*>(buf) == '\0';
    if (!paused_ && after_write_ && marker) marked_fd_ = fd;
    return written;
  }

  // The pause after the marker comes at the flush that follows it, once the
  // rewrite took note of what it wrote.
  int Fsync(int fd) override {
    if (!paused_ && fd == marked_fd_) {
      paused_ = true;
      // A lease held through the pause would hold up every other process
      // that opens the list (up to the kernel's lease-break time); let go,
      // it is as the kernel leaves it after that time.
      if (!keep_lease_) FileSystem::SetLease(fd, F_UNLCK);
      if (pause_dir != nullptr) PauseUntilGo(dir_, "paused");
    }
    return FileSystem::Fsync(fd);
  }

 private:
  void PauseAtInstall() {
    if (paused_ || !at_install_) return;
    paused_ = true;
    if (pause_dir != nullptr) PauseUntilGo(dir_, "paused");
  }

  std::string dir_;
  bool paused_ = false;
  int marked_fd_ = -1;
  bool after_write_ = std::getenv("LORVEX_PAUSE_AFTER_WRITE") != nullptr;
  bool no_exchange_ = std::getenv("LORVEX_NO_EXCHANGE") != nullptr;
  bool keep_lease_ = [] {
    const char* mode = std::getenv("LORVEX_PAUSE_AFTER_WRITE");
    return mode != nullptr && std::string(mode) == "leased";
  }();
  bool at_install_ = [] {
    const char* at = std::getenv("LORVEX_PAUSE_AT");
    return at != nullptr && std::string(at) == "install";
  }();
};

}  // namespace

int main(int argc, char** argv) {
  if (!lorvex::listfile::MakeStandardDescriptorsSafe().ok()) return 2;
  if (const char* bound = std::getenv("LORVEX_WAIT_BOUND"); bound != nullptr) {
    lorvex::listfile::SetWaitBoundForTesting(std::chrono::seconds(std::atoi(bound)));
  }
  pause_dir = std::getenv("LORVEX_PAUSE_DIR");
  static PausingFs fs(pause_dir != nullptr ? pause_dir : "");
  if (pause_dir != nullptr || std::getenv("LORVEX_TEST_CRASH") != nullptr) {
    lorvex::listfile::SetFileSystem(&fs);
  }
  if (pause_dir != nullptr && std::getenv("LORVEX_PAUSE_MAIN") != nullptr) {
    lorvex::listfile::SetWorkStartedHookForTesting([] { PauseUntilGo(pause_dir, "main-paused"); });
  }
  if (std::getenv("LORVEX_TEST_NO_TERMINAL") != nullptr) {
    lorvex::cli::SetTerminalCheckForTesting([] { return true; });
  }
  return lorvex::cli::Main(argc, argv);
}

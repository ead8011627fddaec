// The program with a pause between reading a list and rewriting it, for
// end-to-end tests of what happens when something changes a list meanwhile.
//
// When a rewrite is about to write (its first open for writing in the list's
// directory), the program creates the file "paused" in the directory named
// by LORVEX_PAUSE_DIR and waits until a file "go" appears there; then it goes
// on as the real program does. Without LORVEX_PAUSE_DIR it never pauses.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "cmd/lorvex-cli/cli.h"
#include "cmd/lorvex-cli/fs.h"

namespace {

class PausingFs : public lorvex::cli::FileSystem {
 public:
  explicit PausingFs(std::string dir) : dir_(std::move(dir)) {}

  int Openat(int dirfd, const std::string& name, int flags, mode_t mode) override {
    if (!paused_ && (flags & O_ACCMODE) != O_RDONLY) {
      paused_ = true;
      std::ofstream(dir_ + "/paused") << getpid() << "\n";
      while (access((dir_ + "/go").c_str(), F_OK) != 0) usleep(2000);
    }
    return FileSystem::Openat(dirfd, name, flags, mode);
  }

 private:
  std::string dir_;
  bool paused_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("LORVEX_PAUSE_DIR");
  static PausingFs fs(dir != nullptr ? dir : "");
  if (dir != nullptr) lorvex::cli::SetFileSystem(&fs);
  return lorvex::cli::Main(argc, argv);
}

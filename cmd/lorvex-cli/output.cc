#include "cmd/lorvex-cli/output.h"

#include <unistd.h>

#include <cerrno>

#include "cmd/lorvex-cli/fs.h"

namespace lorvex::cli {

Error StdoutOutput::Write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = Fs().Write(STDOUT_FILENO, data.data(), data.size());
    if (n < 0) {
      if (errno == EPIPE) return Error();
      return Error::FromErrno("write", "/dev/stdout", errno);
    }
    if (n == 0) return Error::FromErrno("write", "/dev/stdout", EIO);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

}  // namespace lorvex::cli

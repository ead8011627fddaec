/*
 * Sends the display's blocks to standard output and sorts each write's outcome into progress, a
 * quiet end or an error.
 */
#include "cmd/lorvex-cli/output.h"

#include <unistd.h>

#include <cerrno>

#include "listfile/fs.h"
#include "listfile/std_streams.h"

namespace lorvex::cli {

using listfile::Fs;

Error StdoutOutput::Write(std::string_view data) {
  while (!data.empty() && !reader_gone_) {
    ssize_t n = Fs().Write(STDOUT_FILENO, data.data(), data.size());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // An output left non-blocking: wait until it takes more.
      if (Error e = listfile::WaitReady(STDOUT_FILENO, true, "/dev/stdout"); !e.ok()) return e;
      continue;
    }
    if (n < 0) {
      if (errno == EPIPE) {
        reader_gone_ = true;
        return Error();
      }
      return Error::FromErrno("write", "/dev/stdout", errno);
    }
    // A write that takes nothing is reported as EIO, because retrying it could loop forever.
    if (n == 0) return Error::FromErrno("write", "/dev/stdout", EIO);
    // After a short write, say 10 of 30 bytes, the loop goes on with the other 20.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

bool OutputSink::Take(std::string_view block) {
  // False covers a failed write and a reader that has gone; only error() tells them apart.
  if (!error_.ok() || out_.Ended()) return false;
  error_ = out_.Write(block);
  return error_.ok() && !out_.Ended();
}

}  // namespace lorvex::cli

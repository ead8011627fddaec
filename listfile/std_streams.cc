#include "listfile/std_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace lorvex::listfile {

Error MakeStandardDescriptorsSafe() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one: the lower ones are open.
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened < 0) return Error::FromErrno("open", "/dev/null", errno);
    if (opened != fd) {
      (void)::close(opened);
      return Error::FromErrno("open", "/dev/null", EBADF);
    }
  }
  return Error();
}

void WriteToStandardError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (errno == EINTR || WaitReady(STDERR_FILENO, true, "/dev/stderr").ok()) continue;
    }
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

Error WaitReady(int fd, bool for_write, const std::string& path) {
  struct pollfd p {};
  p.fd = fd;
  p.events = for_write ? POLLOUT : POLLIN;
  for (;;) {
    // A hang-up or an error is for the next read or write to report.
    if (::poll(&p, 1, -1) >= 0) return Error();
    if (errno != EINTR) return Error::FromErrno("poll", path, errno);
  }
}

}  // namespace lorvex::listfile

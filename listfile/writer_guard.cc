#include "listfile/writer_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

#include "listfile/fs.h"
#include "listfile/list_pin.h"
#include "listfile/log.h"
#include "listfile/new_file.h"
#include "listfile/run_context.h"
#include "listfile/signals.h"

namespace lorvex::listfile {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietWait = std::chrono::seconds(1);
// How long a refresh waits for a reader (another run, a pager) to close.
constexpr auto kSkipPatience = std::chrono::milliseconds(500);
constexpr auto kPollInterval = std::chrono::milliseconds(2);
// A file changed longer ago than this is not being written.
constexpr time_t kSettledSeconds = 2;
constexpr auto kSecondReadDelay = std::chrono::milliseconds(100);

bool LeaseUnsupported(int err) {
  // EACCES: a file of another owner; EINVAL: no leases on this file system.
  return err == EACCES || err == EINVAL || err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP ||
         err == EPERM;
}

// Whether the file open as `fd` is being written by a program that takes no
// lease: changed within the last seconds, and different at a second look.
bool BeingWritten(int fd, const std::string& path, const struct stat& read) {
  struct stat first;
  if (Fs().Fstat(fd, &first) != 0 || !SameState(first, read)) return true;
  const time_t changed = std::max(first.st_mtim.tv_sec, first.st_ctim.tv_sec);
  if (std::time(nullptr) - changed >= kSettledSeconds) return false;
  std::string before, after;
  if (!ReadAllAt(fd, path, &before).ok()) return true;
  std::this_thread::sleep_for(kSecondReadDelay);
  struct stat second;
  if (!ReadAllAt(fd, path, &after).ok() || Fs().Fstat(fd, &second) != 0) return true;
  return before != after || !SameState(first, second);
}

}  // namespace

void TellSkipped(const std::string& path) {
  if (!ThisRun().FirstTime("skipped", path)) return;
  Log("another program has " + path +
      " open: its due items are shown moved, and the file is refreshed once it is closed");
}

WriterGuard::WriterGuard(int fd, std::string path, const struct stat& read, WhenBusy when,
                         bool lease_possible)
    : fd_(fd), path_(std::move(path)), read_(read), when_(when), lease_possible_(lease_possible) {}

Error WriterGuard::Acquire(bool* busy) {
  Release();
  *busy = false;
  bool unsupported = !lease_possible_;
  if (lease_possible_) {
    if (Error e = TakeLease(busy, &unsupported); !e.ok() || *busy || leased_) return e;
  }
  // No lease: the file's state must show that nobody is writing it.
  if (!BeingWritten(fd_, path_, read_)) return Error();
  return Lost(busy);
}

Error WriterGuard::Lost(bool* busy) const {
  if (when_ == WhenBusy::kSkip) {
    *busy = true;
    return Error();
  }
  return Changed();
}

Error WriterGuard::Changed() const {
  return Error::New(
      "rewrite " + path_ + ": another program changed the list meanwhile; nothing was written",
      Condition::kChangedMeanwhile);
}

Error WriterGuard::TakeLease(bool* busy, bool* unsupported) {
  IgnoreLeaseBreakSignal();
  const auto start = Clock::now();
  for (;;) {
    if (Fs().SetLease(fd_, F_WRLCK) == 0) {
      leased_ = true;
      if (Unchanged()) return Error();
      // Another program wrote the file after this run read it.
      Release();
      return Lost(busy);
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EBUSY) {
      if (LeaseUnsupported(errno)) {
        *unsupported = true;
        return Error();
      }
      return Error::FromErrno("lease", path_, errno);
    }
    const auto waited = Clock::now() - start;
    if (when_ == WhenBusy::kSkip && waited >= kSkipPatience) {
      *busy = true;
      return Error();
    }
    if (waited >= kQuietWait && !told_) {
      Log("waiting for another program to close " + path_);
      told_ = true;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool WriterGuard::Unchanged() const {
  // The content's state only: an exchange or a link changes the change
  // time, and the file it came from is what it was.
  struct stat now;
  return Fs().Fstat(fd_, &now) == 0 && SameFile(now, read_) && now.st_size == read_.st_size &&
         SameTime(now.st_mtim, read_.st_mtim);
}

bool WriterGuard::StillAlone() {
  if (!leased_) return true;
  const int lease = Fs().GetLease(fd_);
  if (lease == F_WRLCK) return true;
  // Someone opened the file: let it in, then take the lease again once it
  // has closed the file, which must be as it was.
  Release();
  bool busy = false, unsupported = false;
  if (!TakeLease(&busy, &unsupported).ok() || busy || unsupported) return false;
  return leased_;
}

void WriterGuard::Release() {
  if (leased_) (void)Fs().SetLease(fd_, F_UNLCK);
  leased_ = false;
}

}  // namespace lorvex::listfile

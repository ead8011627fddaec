#include "listfile/writer_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

#include "listfile/files.h"
#include "listfile/fs.h"
#include "listfile/list_pin.h"
#include "listfile/log.h"
#include "listfile/new_file.h"
#include "listfile/run_context.h"
#include "listfile/signals.h"
#include "listfile/waiting.h"

namespace lorvex::listfile {
namespace {

// How long a refresh waits for a reader (another run, a pager) to close.
constexpr auto kSkipPatience = std::chrono::milliseconds(500);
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
  Log("another program has " + EscapeControls(path) +
      " open: its due items are shown moved, and the file is refreshed once it is closed");
}

WriterGuard::WriterGuard(int fd, std::string path, const struct stat& read, WhenBusy when,
                         bool lease_possible)
    : fd_(fd), path_(std::move(path)), read_(read), when_(when), lease_possible_(lease_possible) {}

Error WriterGuard::Acquire(bool* busy, bool readers_may_stay) {
  Release();
  *busy = false;
  readers_stay_ = false;
  bool unsupported = !lease_possible_;
  if (lease_possible_) {
    if (Error e = TakeLease(busy, &unsupported, readers_may_stay); !e.ok() || *busy || leased_) {
      return e;
    }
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

Error WriterGuard::TakeLease(bool* busy, bool* unsupported, bool readers_may_stay) {
  IgnoreLeaseBreakSignal();
  Waiting wait("rewrite", path_, "another program to close " + path_, &read_);
  for (bool first = true;; first = false) {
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
    // A reader such as tail -f or a pager may keep the file open for long:
    // asked once, /proc tells whether only readers hold it.
    if (first && (readers_may_stay || when_ == WhenBusy::kSkip) &&
        OthersHolding(read_) == OtherOpens::kReadingOnly) {
      if (readers_may_stay) {
        readers_stay_ = true;
        return Error();
      }
      *busy = true;
      return Error();
    }
    if (when_ == WhenBusy::kSkip && wait.waited() >= kSkipPatience) {
      *busy = true;
      return Error();
    }
    if (Error e = wait.Again(); !e.ok()) return e;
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
  if (readers_stay_) return OthersHolding(read_) != OtherOpens::kWriting && Unchanged();
  if (!leased_) return true;
  const int lease = Fs().GetLease(fd_);
  if (lease == F_WRLCK) return true;
  // Someone opened the file: let it in, then take the lease again once it
  // has closed the file, which must be as it was.
  Release();
  bool busy = false, unsupported = false;
  if (!TakeLease(&busy, &unsupported, false).ok() || busy || unsupported) return false;
  return leased_;
}

bool WriterGuard::LeaseHeld() const {
  if (!leased_) return true;
  if (Fs().GetLease(fd_) == F_WRLCK) return true;
  // A lease being broken is still listed with the descriptor; one that the
  // kernel removed is not.
  std::string info;
  if (!ReadWholeFile("/proc/self/fdinfo/" + std::to_string(fd_), &info).ok()) return false;
  return info.find(" LEASE ") != std::string::npos;
}

bool WriterGuard::Retake(const struct stat& ours) {
  Release();
  Waiting wait("rewrite", path_, "another program to close " + path_, &read_);
  while (Fs().SetLease(fd_, F_WRLCK) != 0) {
    if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EBUSY) || !wait.Again().ok()) {
      return false;
    }
  }
  leased_ = true;
  struct stat now;
  return Fs().Fstat(fd_, &now) == 0 && SameState(now, ours);
}

void WriterGuard::Release() {
  if (leased_) (void)Fs().SetLease(fd_, F_UNLCK);
  leased_ = false;
}

}  // namespace lorvex::listfile

/*
 * Paces the waits of a run and finds out from /proc who else has a file open. A caller tries its
 * operation, calls Waiting::Again on each failure and tries again until Again returns an error.
 * Files are matched by device and inode, not by name, so a process that opened the list through
 * another path or link is found too. The /proc scans nest: one walks the processes, the other the
 * descriptors of each, and a callback's false ends both.
 */
#include "listfile/waiting.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>

#include "listfile/log.h"

namespace lorvex::listfile {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietWait = std::chrono::seconds(1);
constexpr auto kFirstPolls = std::chrono::milliseconds(2);
constexpr auto kLaterPolls = std::chrono::milliseconds(20);

// The one setting shared by all waits; Again reads it on every call, so a change also reaches a
// wait already under way.
std::chrono::milliseconds bound = std::chrono::seconds(60);

// Picks the process and descriptor numbers out of a directory listing, passing over names such as
// "." and "self"; an empty name is no number.
bool AllDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

// Calls `found(fd_name)` for each descriptor of the process whose
// descriptors are listed in `fd_dir` that is the file `st`; stops when it
// returns false.
template <typename Found>
void ForEachOpen(const std::string& fd_dir, const struct stat& st, Found found) {
  DIR* d = opendir(fd_dir.c_str());
  if (d == nullptr) return;
  while (struct dirent* entry = readdir(d)) {
    if (!AllDigits(entry->d_name)) continue;
    struct stat open;
    // stat follows the descriptor's link to the open file itself; `found` runs only on a match.
    if (stat((fd_dir + "/" + entry->d_name).c_str(), &open) == 0 && open.st_dev == st.st_dev &&
        open.st_ino == st.st_ino && !found(std::string(entry->d_name))) {
      break;
    }
  }
  closedir(d);
}

// Calls `found(pid_dir, fd_name)` for each descriptor of another process
// that is the file `st`; stops when it returns false. False when /proc
// cannot be read.
template <typename Found>
bool ForEachOtherOpen(const struct stat& st, Found found) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  const std::string self = std::to_string(getpid());
  bool go_on = true;
  while (struct dirent* entry = go_on ? readdir(proc) : nullptr) {
    if (!AllDigits(entry->d_name) || entry->d_name == self) continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    // The assignment inside the return stops the descriptor loop and, through `go_on`, the process
    // loop as well.
    ForEachOpen(dir + "/fd", st, [&](const std::string& fd) { return go_on = found(dir, fd); });
  }
  closedir(proc);
  return true;
}

// The access mode of a process's descriptor, from its fdinfo; -1 when
// unknown.
int AccessMode(const std::string& pid_dir, const std::string& fd) {
  std::ifstream info(pid_dir + "/fdinfo/" + fd);
  std::string key, value;
  // The file is read as pairs of a key and a value, and the flags are octal: "0100002" masked with
  // O_ACCMODE leaves 2, which is O_RDWR.
  while (info >> key >> value) {
    if (key == "flags:")
      return static_cast<int>(std::strtol(value.c_str(), nullptr, 8)) & O_ACCMODE;
  }
  return -1;
}

}  // namespace

std::chrono::milliseconds WaitBound() { return bound; }

void SetWaitBoundForTesting(std::chrono::milliseconds b) { bound = b; }

std::string ProcessHolding(const struct stat& st) {
  std::string found;
  ForEachOtherOpen(st, [&](const std::string& dir, const std::string&) {
    std::string comm;
    std::getline(std::ifstream(dir + "/comm"), comm);
    if (comm.empty()) return true;  // gone meanwhile
    // With "cat" running as "/proc/42" this gives "cat, process 42".
    found = comm + ", process " + dir.substr(std::string("/proc/").size());
    return false;
  });
  return found;
}

OtherOpens OthersHolding(const struct stat& st) {
  bool readers = false, writers = false;
  if (!ForEachOtherOpen(st, [&](const std::string& dir, const std::string& fd) {
        const int mode = AccessMode(dir, fd);
        // A descriptor closed meanwhile counts as a writer: nothing is known.
        if (mode == O_RDONLY) {
          readers = true;
        } else {
          writers = true;
        }
        // One writer settles the answer; after a reader the scan goes on, since a writer may still
        // follow.
        return !writers;
      })) {
    return OtherOpens::kWriting;
  }
  if (writers) return OtherOpens::kWriting;
  return readers ? OtherOpens::kReadingOnly : OtherOpens::kNone;
}

Waiting::Waiting(std::string op, std::string path, std::string what, const struct stat* held)
    : op_(std::move(op)), path_(std::move(path)), what_(std::move(what)), start_(Clock::now()) {
  if (held != nullptr) {
    has_held_ = true;
    // Keeps a copy, so the caller's struct need not outlive the constructor.
    held_ = *held;
  }
}

Clock::duration Waiting::waited() const { return Clock::now() - start_; }

Error Waiting::Again() {
  // Taken once, so that the bound, the log line and the poll interval are judged by the same
  // moment.
  const auto waited = this->waited();
  // Checked before the log line: with a bound below one second the wait can fail without having
  // logged anything.
  if (waited >= bound) {
    // Whole seconds, rounded down: a bound of 1500 ms reads "1 second".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bound).count();
    return Error::New(op_ + " " + path_ + ": gave up after " + std::to_string(seconds) +
                      (seconds == 1 ? " second" : " seconds") + " waiting for " + what_ +
                      "; nothing was written");
  }
  if (waited >= kQuietWait && !told_) {
    told_ = true;
    std::string line = "waiting for " + what_;
    if (has_held_) {
      if (const std::string holder = ProcessHolding(held_); !holder.empty()) {
        line += " (" + holder + ")";
      }
    }
    Log(line);
  }
  // The sleep comes after the check, so the caller gets one more try after each sleep, and a wait
  // can outlast the bound by about one poll.
  std::this_thread::sleep_for(waited < kQuietWait ? kFirstPolls : kLaterPolls);
  return Error();
}

}  // namespace lorvex::listfile

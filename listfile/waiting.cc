#include "listfile/waiting.h"

#include <dirent.h>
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

std::chrono::milliseconds bound = std::chrono::seconds(60);

bool AllDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

// Whether one of the process's open descriptors is the file `st`.
bool HasOpen(const std::string& fd_dir, const struct stat& st) {
  DIR* d = opendir(fd_dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (struct dirent* entry = readdir(d)) {
    if (!AllDigits(entry->d_name)) continue;
    struct stat open;
    if (stat((fd_dir + "/" + entry->d_name).c_str(), &open) == 0 && open.st_dev == st.st_dev &&
        open.st_ino == st.st_ino) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

std::chrono::milliseconds WaitBound() { return bound; }

void SetWaitBoundForTesting(std::chrono::milliseconds b) { bound = b; }

std::string ProcessHolding(const struct stat& st) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return "";
  const std::string self = std::to_string(getpid());
  std::string found;
  while (struct dirent* entry = readdir(proc)) {
    if (!AllDigits(entry->d_name) || entry->d_name == self) continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    if (!HasOpen(dir + "/fd", st)) continue;
    std::string comm;
    std::getline(std::ifstream(dir + "/comm"), comm);
    if (comm.empty()) continue;  // gone meanwhile
    found = comm + ", process " + entry->d_name;
    break;
  }
  closedir(proc);
  return found;
}

Waiting::Waiting(std::string op, std::string path, std::string what, const struct stat* held)
    : op_(std::move(op)), path_(std::move(path)), what_(std::move(what)), start_(Clock::now()) {
  if (held != nullptr) {
    has_held_ = true;
    held_ = *held;
  }
}

Clock::duration Waiting::waited() const { return Clock::now() - start_; }

Error Waiting::Again() {
  const auto waited = this->waited();
  if (waited >= bound) {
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
  std::this_thread::sleep_for(waited < kQuietWait ? kFirstPolls : kLaterPolls);
  return Error();
}

}  // namespace lorvex::listfile

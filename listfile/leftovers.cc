/*
 * Clears stale files of interrupted runs from a list's directory. The entries are sorted into
 * rewrite temporaries and others; a temporary is unlinked only if it passes the checks of type,
 * age and use. A backup must also equal the list's content and be named by no marker among the
 * others. Failures are not reported to the caller.
 */
#include "listfile/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string_view>
#include <vector>

#include "listfile/files.h"
#include "listfile/fs.h"
#include "listfile/new_file.h"
#include "listfile/run_context.h"
#include "listfile/waiting.h"

namespace lorvex::listfile {
namespace {

constexpr std::string_view kBackupPrefix = ".lorvex-backup-";

// With a bound of 60 seconds a file must be 120 seconds old; a modification time in the future
// gives a negative age, which keeps the file.
bool OldEnough(const struct stat& st) {
  const auto age = std::chrono::seconds(std::time(nullptr) - st.st_mtim.tv_sec);
  return age >= 2 * WaitBound();
}

// Whether a regular entry of the directory begins with a marker that names
// `copy` (its absolute path).
bool NamedByAMarker(int dirfd, const std::vector<std::string>& entries, const std::string& copy) {
  // The line feed ends the path, so a longer path that merely starts with `copy` does not match.
  const std::string wanted = "former content in " + copy + "\n";
  for (const std::string& name : entries) {
    const int fd = Fs().Openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
    if (fd < 0) continue;
    std::string head(512 + copy.size(), '\0');
    const ssize_t n = Fs().Pread(fd, head.data(), head.size(), 0);
    (void)Fs().Close(fd);
    if (n > 0 && head[0] == '\0' &&
        std::string_view(head.data(), static_cast<size_t>(n)).find(wanted) !=
            std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

void RemoveLeftovers(int dirfd, const std::string& dir, int list_fd) {
  if (!ThisRun().FirstTime("leftovers", dir)) return;
  DIR* d = Fs().Opendir(dir);
  if (d == nullptr) return;
  // Names are gathered first, so nothing is unlinked while the directory is being read.
  std::vector<std::string> leftovers, others;
  while (struct dirent* entry = Fs().Readdir(d)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    (IsRewriteTempName(name) ? leftovers : others).push_back(name);
  }
  (void)Fs().Closedir(d);
  if (leftovers.empty()) return;
  std::string list;
  bool list_read = false;
  for (const std::string& name : leftovers) {
    struct stat st;
    if (Fs().Fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        !OldEnough(st) || OthersHolding(st) != OtherOpens::kNone) {
      continue;
    }
    if (name.starts_with(kBackupPrefix)) {
      // Read once, for the first backup that gets here; without it no backup can be judged, so a
      // failure ends the pass.
      if (!list_read && !ReadAllAt(list_fd, dir, &list).ok()) return;
      list_read = true;
      const std::string copy = JoinTemp(dir, name);
      std::string content;
      if (!ReadWholeFile(copy, &content).ok() || content != list ||
          NamedByAMarker(dirfd, others, copy)) {
        continue;
      }
    }
    (void)Fs().Unlinkat(dirfd, name, 0);
  }
}

}  // namespace lorvex::listfile

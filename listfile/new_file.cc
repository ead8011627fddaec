/*
 * Makes files that, where the system allows, get a name only after their content is written, and
 * reads, compares and writes open files by offset. Make tries an unnamed file first and otherwise
 * draws names until one is free; Name later links an unnamed file into the directory. An empty
 * name_ marks the unnamed state for the whole class. The directory descriptor is borrowed: the
 * caller closes it, and only after the NewFile is gone.
 */
#include "listfile/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "listfile/files.h"
#include "listfile/fs.h"
#include "listfile/heap_policy.h"
#include "lorvex/huge_pages.h"

namespace lorvex::listfile {
namespace {

constexpr int kMaxNameAttempts = 1000;

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Naming an unnamed file goes through /proc; without it files are named at
// once.
bool CanNameLater() {
  struct stat st;
  return Fs().Stat("/proc/self/fd", &st) == 0;
}

}  // namespace

NewFile::~NewFile() {
  if (fd_ >= 0) (void)Fs().Close(fd_);
  // An unnamed file needs no removal, as the kernel frees it with its last descriptor. A named one
  // is removed relative to dirfd_, which must therefore still be open.
  if (!keep_ && !name_.empty() && dirfd_ >= 0) (void)Fs().Unlinkat(dirfd_, name_, 0);
}

Error NewFile::Make(int dirfd, const std::string& dir, mode_t mode, Namer namer,
                    std::string unnamed_label) {
  dirfd_ = dirfd;
  dir_ = dir;
  unnamed_label_ = unnamed_label.empty() ? JoinTemp(dir, "") : std::move(unnamed_label);
  namer_ = std::move(namer);
  if (CanNameLater()) {
    // O_EXCL is left out on purpose: with O_TMPFILE it would forbid linking the file to a name
    // later.
    fd_ = Fs().Openat(dirfd_, ".", O_TMPFILE | O_RDWR, mode);
    if (fd_ >= 0) return Error();
    if (!NoUnnamedFiles(errno)) return Error::FromErrno("open", unnamed_label_, errno);
  }
  // Only a taken name is worth another draw; other errors end the loop at once. With O_EXCL the
  // check and the creation are one step, so two runs cannot both get the same name.
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string name = namer_();
    fd_ = Fs().Openat(dirfd_, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd_ >= 0) {
      name_ = std::move(name);
      return Error();
    }
    if (errno != EEXIST) return Error::FromErrno("open", JoinTemp(dir_, name), errno);
  }
  return Error::FromErrno("open", unnamed_label_, EEXIST);
}

std::string NewFile::label() const {
  return name_.empty() ? unnamed_label_ : JoinTemp(dir_, name_);
}

Error NewFile::WriteAt(std::string_view data, off_t offset) const {
  return WriteAllAt(fd_, data, offset, label());
}

Error NewFile::Sync() const {
  if (Fs().Fsync(fd_) != 0) return Error::FromErrno("sync", label(), errno);
  return Error();
}

Error NewFile::Name() {
  if (!name_.empty()) return Error();
  const std::string self = FdPath(fd_);
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string name = namer_();
    // The /proc entry is itself a link, so AT_SYMLINK_FOLLOW is needed to reach the open file
    // behind it. linkat never replaces an existing name, it fails with EEXIST, and the loop draws
    // again.
    if (Fs().Linkat(AT_FDCWD, self, dirfd_, name, AT_SYMLINK_FOLLOW) == 0) {
      name_ = std::move(name);
      return Error();
    }
    if (errno != EEXIST) return Error::FromErrno("link", unnamed_label_, errno);
  }
  return Error::FromErrno("link", unnamed_label_, EEXIST);
}

std::string NewFile::ReadPath() const {
  return name_.empty() ? FdPath(fd_) : JoinTemp(dir_, name_);
}

Error NewFile::WriteWholeAndKeep(std::string_view data, bool sync_directory) {
  // The order matters: content is flushed before the name exists, so a power cut cannot leave the
  // name on a half-written file. Keep comes last, so after a failure at an earlier step, the close
  // included, the destructor still removes the name.
  Error err = WriteAt(data, 0);
  if (err.ok()) err = Sync();
  if (err.ok()) err = Name();
  if (err.ok() && sync_directory) err = SyncDirectory();
  if (err.ok()) err = Close();
  if (err.ok()) Keep();
  return err;
}

Error NewFile::SyncDirectory() const { return SyncDir(dirfd_, dir_); }

Error NewFile::Close() {
  const int fd = fd_;
  // Cleared before the close, whatever its result, so that the destructor does not close the same
  // number again after it may have been reused.
  fd_ = -1;
  if (fd >= 0 && Fs().Close(fd) != 0) return Error::FromErrno("close", label(), errno);
  return Error();
}

Error WriteTempFileWhole(std::string_view prefix, std::string_view suffix, std::string_view data,
                         std::string* path) {
  // After a failure the caller finds an empty path, not an old one.
  path->clear();
  const std::string dir = TempDir();
  const std::string pattern = JoinTemp(dir, std::string(prefix) + "*" + std::string(suffix));
  const int dirfd = Fs().Open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dirfd < 0) return Error::FromErrno("open", pattern, errno);
  Error err;
  {
    NewFile file;
    err = file.Make(
        dirfd, dir, 0600,
        [&] { return std::string(prefix) + std::to_string(RandomNumber()) + std::string(suffix); },
        pattern);
    if (err.ok()) err = file.WriteWholeAndKeep(data, false);
    // Close leaves name_ set, so label() gives the final path here.
    if (err.ok()) *path = file.label();
  }
  (void)Fs().Close(dirfd);
  return err;
}

Error SyncDir(int dirfd, const std::string& dir) {
  if (Fs().Fsync(dirfd) != 0 && errno != EINVAL) return Error::FromErrno("sync", dir, errno);
  return Error();
}

Error ReadAllAt(int fd, const std::string& path, std::string* content) {
  content->clear();
  struct stat st;
  // The size is only a hint for reserving memory. When it is zero or cannot be had, the loop below
  // still reads up to the end of the file.
  if (Fs().Fstat(fd, &st) == 0 && st.st_size > 0) {
    const auto size = static_cast<size_t>(st.st_size);
    ExpectHeapUse(kHeapUsePerListByte * size);
    content->reserve(size + 1);
    AdviseHugePages(content->data(), content->capacity());
  }
  char buf[1 << 16];
  for (off_t offset = 0;;) {
    ssize_t n = Fs().Pread(fd, buf, sizeof buf, offset);
    if (n < 0) return Error::FromErrno("read", path, errno);
    if (n == 0) return Error();
    content->append(buf, static_cast<size_t>(n));
    offset += n;
  }
}

Error SameBytesAt(int fd, const std::string& path, std::string_view expected, bool* same) {
  *same = false;
  char buf[1 << 16];
  size_t compared = 0;
  for (;;) {
    const ssize_t n = Fs().Pread(fd, buf, sizeof buf, static_cast<off_t>(compared));
    if (n < 0) return Error::FromErrno("read", path, errno);
    if (n == 0) break;
    const auto got = static_cast<size_t>(n);
    // compared never exceeds expected.size(), so the subtraction cannot wrap. The length is tested
    // first to keep memcmp inside expected: 11 bytes read against 10 expected end here, with *same
    // still false and no error.
    if (got > expected.size() - compared ||
        std::memcmp(buf, expected.data() + compared, got) != 0) {
      return Error();
    }
    compared += got;
  }
  *same = compared == expected.size();
  return Error();
}

Error WriteAllAt(int fd, std::string_view data, off_t offset, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = Fs().Pwrite(fd, data.data(), data.size(), offset);
    if (n < 0) return Error::FromErrno("write", path, errno);
    // A write of zero bytes makes no progress, so it is turned into EIO rather than looping
    // forever. Short writes are normal: after 3 of 10 bytes the next call writes the other 7 at
    // offset + 3.
    if (n == 0) return Error::FromErrno("write", path, EIO);
    data.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return Error();
}

}  // namespace lorvex::listfile

/*
 * Forwards file and process operations to the matching system calls and holds the one pointer that
 * decides which FileSystem the program talks to. Several calls that a signal can interrupt go
 * through Retry, and those that return data of unknown length go through GrowingRead. Callers
 * reach the object through Fs(), so a replacement given to SetFileSystem takes effect from the
 * next Fs() call on.
 */
#include "listfile/fs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2

namespace lorvex::listfile {
namespace {

// Repeats a call that a signal interrupted.
template <typename Call>
auto Retry(Call call) {
  // Takes the call's own return type, so int and ssize_t results both pass through unnarrowed.
  // errno is looked at only after a negative result, since a successful call need not clear it.
  decltype(call()) r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  return r;
}

// Calls `get` with a growing buffer until the whole value fits.
template <typename Get>
ssize_t GrowingRead(std::string* out, Get get) {
  // The buffer must not start empty: with size 0 the attribute calls report the length needed
  // instead of reading anything.
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = get(buf.data(), buf.size());
    // The attribute calls report a buffer that is too small with ERANGE, so the size goes 256,
    // 1024, 4096 until the value fits.
    if (n < 0 && errno == ERANGE) {
      buf.resize(buf.size() * 4);
      continue;
    }
    if (n < 0) return -1;
    // readlink cuts a long target without an error, so a full buffer may hold only part of it.
    // Only a result shorter than the buffer counts as whole: a 256-byte target is read again with
    // 512 bytes. On failure *out is left untouched.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      *out = std::move(buf);
      return n;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

// O_CLOEXEC is added whatever the caller passes, so a descriptor opened here does not stay open in
// a program started through Spawn.
int FileSystem::Open(const std::string& path, int flags, mode_t mode) {
  return Retry([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
}
int FileSystem::Openat(int dirfd, const std::string& name, int flags, mode_t mode) {
  return Retry([&] { return ::openat(dirfd, name.c_str(), flags | O_CLOEXEC, mode); });
}
// Only interruption is handled here. A short count is returned as it is, so a caller that needs
// all n bytes must loop; the same holds for Pread, Write and Pwrite.
ssize_t FileSystem::Read(int fd, void* buf, size_t n) {
  return Retry([&] { return ::read(fd, buf, n); });
}
ssize_t FileSystem::Pread(int fd, void* buf, size_t n, off_t offset) {
  return Retry([&] { return ::pread(fd, buf, n, offset); });
}
ssize_t FileSystem::Write(int fd, const void* buf, size_t n) {
  return Retry([&] { return ::write(fd, buf, n); });
}
ssize_t FileSystem::Pwrite(int fd, const void* buf, size_t n, off_t offset) {
  return Retry([&] { return ::pwrite(fd, buf, n, offset); });
}
int FileSystem::Fsync(int fd) { return ::fsync(fd); }
int FileSystem::StartWriteback(int fd, off_t offset, off_t length) {
  // Without the wait flags, success does not mean the data has reached the disk, and file metadata
  // is not written; durability still needs Fsync.
  return ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}
// Not retried: Linux releases the descriptor even when close reports EINTR, and a second close
// could hit one that another thread has just opened.
int FileSystem::Close(int fd) { return ::close(fd); }
int FileSystem::Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int FileSystem::Stat(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st); }
int FileSystem::Lstat(const std::string& path, struct stat* st) {
  return ::lstat(path.c_str(), st);
}
int FileSystem::Fstatat(int dirfd, const std::string& name, struct stat* st, int flags) {
  return ::fstatat(dirfd, name.c_str(), st, flags);
}
int FileSystem::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileSystem::Fchown(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); }
int FileSystem::Ftruncate(int fd, off_t length) {
  return Retry([&] { return ::ftruncate(fd, length); });
}
int FileSystem::Futimens(int fd, const struct timespec times[2]) { return ::futimens(fd, times); }
int FileSystem::Fallocate(int fd, int mode, off_t offset, off_t length) {
  // fallocate returns -1 and sets errno, unlike posix_fallocate, so the error number is taken from
  // errno right after the failed call.
  if (Retry([&] { return ::fallocate(fd, mode, offset, length); }) == 0) return 0;
  return errno;
}
// A blocking lock resumes waiting after a signal, so a signal handler cannot be used to give up
// the wait; LOCK_NB fails at once instead.
int FileSystem::Flock(int fd, int operation) {
  return Retry([&] { return ::flock(fd, operation); });
}
int FileSystem::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}
int FileSystem::Renameat(int fromdir, const std::string& from, int todir, const std::string& to) {
  return ::renameat(fromdir, from.c_str(), todir, to.c_str());
}
int FileSystem::Renameat2(int fromdir, const std::string& from, int todir, const std::string& to,
                          unsigned flags) {
  return ::renameat2(fromdir, from.c_str(), todir, to.c_str(), flags);
}
int FileSystem::Linkat(int fromdir, const std::string& from, int todir, const std::string& to,
                       int flags) {
  return ::linkat(fromdir, from.c_str(), todir, to.c_str(), flags);
}
int FileSystem::Unlink(const std::string& path) { return ::unlink(path.c_str()); }
int FileSystem::Unlinkat(int dirfd, const std::string& name, int flags) {
  return ::unlinkat(dirfd, name.c_str(), flags);
}
int FileSystem::Mkdir(const std::string& path, mode_t mode) { return ::mkdir(path.c_str(), mode); }

ssize_t FileSystem::Readlink(const std::string& path, std::string* target) {
  return GrowingRead(target, [&](char* b, size_t n) { return ::readlink(path.c_str(), b, n); });
}
ssize_t FileSystem::Flistxattr(int fd, std::string* names) {
  return GrowingRead(names, [&](char* b, size_t n) { return ::flistxattr(fd, b, n); });
}
ssize_t FileSystem::Fgetxattr(int fd, const std::string& name, std::string* value) {
  return GrowingRead(value, [&](char* b, size_t n) { return ::fgetxattr(fd, name.c_str(), b, n); });
}
int FileSystem::Fsetxattr(int fd, const std::string& name, const std::string& value) {
  // Flags of 0 create the attribute or replace an existing one. The size is passed along, so a
  // value may contain NUL bytes.
  return ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
}
int FileSystem::Fremovexattr(int fd, const std::string& name) {
  return ::fremovexattr(fd, name.c_str());
}
int FileSystem::SetLease(int fd, int type) {
  return Retry([&] { return ::fcntl(fd, F_SETLEASE, type); });
}
int FileSystem::GetLease(int fd) { return ::fcntl(fd, F_GETLEASE); }
DIR* FileSystem::Opendir(const std::string& path) { return ::opendir(path.c_str()); }
struct dirent* FileSystem::Readdir(DIR* dir) {
  return ::readdir(dir);
}
int FileSystem::Closedir(DIR* dir) { return ::closedir(dir); }
int FileSystem::Faccessat(int dirfd, const std::string& path, int mode, int flags) {
  return ::faccessat(dirfd, path.c_str(), mode, flags);
}
int FileSystem::Spawn(pid_t* pid, const std::string& path,
                      const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr,
                      char* const argv[], char* const envp[]) {
  // Failure is a positive error number, so callers must test for non-zero, not for a negative
  // result. `path` is not searched for in PATH.
  return ::posix_spawn(pid, path.c_str(), actions, attr, argv, envp);
}

namespace {
// Null stands for the real file system. The pointer is not owned, so a replacement must live until
// it is swapped out, and it is unsynchronized, so swap only while no other thread calls Fs().
FileSystem* current = nullptr;
}

FileSystem& Fs() {
  // Built on the first call, so Fs() also works during the static initialization of other files.
  static FileSystem real;
  return current != nullptr ? *current : real;
}

FileSystem* SetFileSystem(FileSystem* fs) {
  // Handing back the earlier pointer, null included, lets nested replacements be undone in reverse
  // order.
  FileSystem* previous = current;
  current = fs;
  return previous;
}

}  // namespace lorvex::listfile

#include "cmd/lorvex-cli/fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lorvex::cli {

int FileSystem::Open(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t FileSystem::Read(int fd, void* buf, size_t n) {
  ssize_t r;
  do {
    r = ::read(fd, buf, n);
  } while (r < 0 && errno == EINTR);
  return r;
}

ssize_t FileSystem::Write(int fd, const void* buf, size_t n) {
  ssize_t r;
  do {
    r = ::write(fd, buf, n);
  } while (r < 0 && errno == EINTR);
  return r;
}

int FileSystem::Fsync(int fd) { return ::fsync(fd); }
int FileSystem::Close(int fd) { return ::close(fd); }
int FileSystem::Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int FileSystem::Stat(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st); }
int FileSystem::Lstat(const std::string& path, struct stat* st) {
  return ::lstat(path.c_str(), st);
}
int FileSystem::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileSystem::Fchown(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); }
int FileSystem::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}
int FileSystem::Unlink(const std::string& path) { return ::unlink(path.c_str()); }
int FileSystem::Mkdir(const std::string& path, mode_t mode) { return ::mkdir(path.c_str(), mode); }
int FileSystem::Rmdir(const std::string& path) { return ::rmdir(path.c_str()); }

ssize_t FileSystem::Readlink(const std::string& path, std::string* target) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return -1;
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      *target = std::move(buf);
      return n;
    }
    buf.resize(buf.size() * 2);
  }
}

namespace {
// Null means the real file system. The object is not owned and the pointer has no lock, so a
// replacement must outlive its use and be set while no other thread calls Fs().
FileSystem* current = nullptr;
}

FileSystem& Fs() {
  // Built on the first call, so that static initialisers elsewhere can already use it.
  static FileSystem real;
  return current != nullptr ? *current : real;
}

FileSystem* SetFileSystem(FileSystem* fs) {
  // Passing the result back undoes a replacement, also a nested one: with A set, setting B returns
  // A; the first replacement returns null, which brings back the real one.
  FileSystem* previous = current;
  current = fs;
  return previous;
}

}  // namespace lorvex::cli

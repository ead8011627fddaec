// The seam under every file and process operation of the program.
//
// Each operation mirrors its POSIX call: it returns what the call returns and
// leaves errno set on failure (the calls that return an error number, such
// as Spawn and Fallocate, return it as POSIX does). Tests replace the real
// file system with one that fails chosen operations, to prove that a failed
// rewrite loses nothing.
#pragma once

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace lorvex::listfile {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int Open(const std::string& path, int flags, mode_t mode);
  virtual int Openat(int dirfd, const std::string& name, int flags, mode_t mode);
  virtual ssize_t Read(int fd, void* buf, size_t n);
  virtual ssize_t Pread(int fd, void* buf, size_t n, off_t offset);
  virtual ssize_t Write(int fd, const void* buf, size_t n);
  virtual ssize_t Pwrite(int fd, const void* buf, size_t n, off_t offset);
  virtual int Fsync(int fd);
  // sync_file_range(SYNC_FILE_RANGE_WRITE): starts writing the range to the
  // disk and returns at once.
  virtual int StartWriteback(int fd, off_t offset, off_t length);
  virtual int Close(int fd);
  virtual int Fstat(int fd, struct stat* st);
  virtual int Stat(const std::string& path, struct stat* st);
  virtual int Lstat(const std::string& path, struct stat* st);
  virtual int Fstatat(int dirfd, const std::string& name, struct stat* st, int flags);
  virtual int Fchmod(int fd, mode_t mode);
  virtual int Fchown(int fd, uid_t uid, gid_t gid);
  virtual int Ftruncate(int fd, off_t length);
  virtual int Futimens(int fd, const struct timespec times[2]);
  // Returns 0 or an error number, as posix_fallocate does.
  virtual int Fallocate(int fd, int mode, off_t offset, off_t length);
  virtual int Flock(int fd, int operation);
  virtual int Rename(const std::string& from, const std::string& to);
  virtual int Renameat(int fromdir, const std::string& from, int todir, const std::string& to);
  // renameat2(2): flags such as RENAME_EXCHANGE.
  virtual int Renameat2(int fromdir, const std::string& from, int todir, const std::string& to,
                        unsigned flags);
  virtual int Linkat(int fromdir, const std::string& from, int todir, const std::string& to,
                     int flags);
  virtual int Unlink(const std::string& path);
  virtual int Unlinkat(int dirfd, const std::string& name, int flags);
  virtual int Mkdir(const std::string& path, mode_t mode);
  // Fills *target with the link's content; returns its length or -1.
  virtual ssize_t Readlink(const std::string& path, std::string* target);
  // The attribute names of the file, each ended by a NUL; returns the
  // length or -1.
  virtual ssize_t Flistxattr(int fd, std::string* names);
  // Fills *value with the attribute's value; returns its length or -1.
  virtual ssize_t Fgetxattr(int fd, const std::string& name, std::string* value);
  virtual int Fsetxattr(int fd, const std::string& name, const std::string& value);
  virtual int Fremovexattr(int fd, const std::string& name);
  // fcntl(F_SETLEASE, type) and fcntl(F_GETLEASE).
  virtual int SetLease(int fd, int type);
  virtual int GetLease(int fd);
  virtual DIR* Opendir(const std::string& path);
  // Returns the next entry or nullptr, with errno 0 at the end.
  virtual struct dirent* Readdir(DIR* dir);
  virtual int Closedir(DIR* dir);
  virtual int Faccessat(int dirfd, const std::string& path, int mode, int flags);
  // Returns 0 or an error number, as posix_spawn does.
  virtual int Spawn(pid_t* pid, const std::string& path, const posix_spawn_file_actions_t* actions,
                    const posix_spawnattr_t* attr, char* const argv[], char* const envp[]);
};

// The process's file system. Tests may swap it with SetFileSystem.
FileSystem& Fs();
// Replaces the file system for the rest of the process (nullptr restores
// the real one). Returns the previous one.
FileSystem* SetFileSystem(FileSystem* fs);

}  // namespace lorvex::listfile

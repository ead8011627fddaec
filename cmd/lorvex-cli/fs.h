// The seam under every file operation of the program.
//
// Each operation mirrors its POSIX call: it returns what the call returns and
// leaves errno set on failure. Tests replace the real file system with one
// that fails chosen operations, to prove that a failed rewrite loses nothing.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace lorvex::cli {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int Open(const std::string& path, int flags, mode_t mode);
  virtual ssize_t Read(int fd, void* buf, size_t n);
  virtual ssize_t Write(int fd, const void* buf, size_t n);
  virtual int Fsync(int fd);
  virtual int Close(int fd);
  virtual int Fstat(int fd, struct stat* st);
  virtual int Stat(const std::string& path, struct stat* st);
  virtual int Lstat(const std::string& path, struct stat* st);
  virtual int Fchmod(int fd, mode_t mode);
  virtual int Fchown(int fd, uid_t uid, gid_t gid);
  virtual int Rename(const std::string& from, const std::string& to);
  virtual int Unlink(const std::string& path);
  virtual int Mkdir(const std::string& path, mode_t mode);
  virtual int Rmdir(const std::string& path);
  // Fills *target with the link's content; returns its length or -1.
  virtual ssize_t Readlink(const std::string& path, std::string* target);
};

// The process's file system. Tests may swap it with SetFileSystem.
FileSystem& Fs();
// Replaces the file system for the rest of the process (nullptr restores
// the real one). Returns the previous one.
FileSystem* SetFileSystem(FileSystem* fs);

}  // namespace lorvex::cli

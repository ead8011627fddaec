// The pin of a list file: the file that was opened, the directory it lives
// in (opened once) and its name there.
//
// The pin is made from the opened file itself, never from the text of a
// /proc link: the path's links are followed to the directory and name they
// end in, and that name in that directory must be the very file that was
// opened (device and inode). A rewrite goes to that file in that directory
// and nowhere else.
#pragma once

#include <sys/stat.h>

#include <string>

#include "lorvex/error.h"

namespace lorvex::listfile {

struct PinnedList {
  PinnedList() = default;
  PinnedList(const PinnedList&) = delete;
  PinnedList& operator=(const PinnedList&) = delete;
  ~PinnedList() { Close(); }

  std::string path;  // as the user gave it
  std::string dir;   // absolute, links resolved
  std::string name;  // the file's name in dir
  int fd = -1;       // the list, open for reading, and for writing when `writable`
  bool writable = false;
  int dirfd = -1;
  struct stat st {};  // the opened file

  // Where the file lives: its directory and name.
  std::string RealPath() const;

  // Ok while the path and the directory still name the pinned file.
  Error CheckStillNamed() const;

  // The error of a rewrite that finds the list replaced by another file.
  Error Replaced() const;

  void Close();
};

// Whether the two states are of one file.
bool SameFile(const struct stat& a, const struct stat& b);

// Whether the two times are equal to the nanosecond.
bool SameTime(const struct timespec& a, const struct timespec& b);

// Whether the two states are of one file, unchanged between them: the same
// size, modification time and change time.
bool SameState(const struct stat& a, const struct stat& b);

// Pins the file open as pin->fd (its state in pin->st), opened by
// pin->path. *moved tells that the path names another file by now (then
// the caller opens it again).
Error PinOpened(PinnedList* pin, bool* moved);

// Follows symbolic links from `path` the way the kernel does, to the path
// of the first thing that is no link (or does not exist).
Error ResolveLinks(const std::string& path, std::string* resolved);

// Where the list at `path` lives, links resolved ("" when there is no file).
std::string RealPathOf(const std::string& path);

}  // namespace lorvex::listfile

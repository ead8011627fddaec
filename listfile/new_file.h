// A new file that gets its name only once it is whole.
//
// The file is made unnamed (O_TMPFILE) where the file system can and /proc
// lets it be named later, so that a run killed while writing it leaves
// nothing behind; elsewhere it is named at once, exclusively, under a fresh
// name, and a file given up is removed again. The backup of a rewrite in
// place, the merge's result file, the verification file and the new list of
// a rewrite by rename are all made this way.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lorvex/error.h"

namespace lorvex::listfile {

class NewFile {
 public:
  // Draws a fresh name for the file; called again when a name is taken.
  using Namer = std::function<std::string()>;

  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  // Closes the file; unless Keep was called, a name it got is removed.
  ~NewFile();

  // Makes the file in the directory open as `dirfd`, which messages call
  // `dir`, with permission bits `mode` (read and write). Until it has a
  // name, messages call it `unnamed_label` (by default `dir` and a slash):
  // the file it stands for, or the form of its name.
  Error Make(int dirfd, const std::string& dir, mode_t mode, Namer namer,
             std::string unnamed_label = "");

  int fd() const { return fd_; }
  // The file's path once it has a name, else its unnamed label.
  std::string label() const;
  // The file's name in its directory; empty while it has none.
  const std::string& name() const { return name_; }
  // A path that opens the file: its name, or its descriptor's while it has
  // none.
  std::string ReadPath() const;

  // Writes all of `data` at `offset`.
  Error WriteAt(std::string_view data, off_t offset) const;
  // Flushes the file's content to the disk.
  Error Sync() const;
  // Gives the file a fresh name, when it has none yet.
  Error Name();
  // Flushes the directory, so that the name survives a power cut.
  Error SyncDirectory() const;
  // Keeps the file's name when it is closed.
  void Keep() { keep_ = true; }
  // Writes `data` as the whole file, flushes it, names it and keeps the
  // name, then closes it; with `sync_directory` the directory is flushed
  // too, so that the name survives a power cut.
  Error WriteWholeAndKeep(std::string_view data, bool sync_directory);
  // Closes the file; a failed close counts, since it may be where a delayed
  // write error shows. The name stays or goes as the destructor says.
  Error Close();

 private:
  int fd_ = -1;
  int dirfd_ = -1;
  std::string dir_;
  std::string unnamed_label_;
  std::string name_;
  Namer namer_;
  bool keep_ = false;
};

// Writes `data`, flushed, to a new file under the temporary directory named
// "<prefix><random><suffix>" (0600), named only once whole (a NewFile), and
// sets *path to its name. Errors before it has a name call it
// "<dir>/<prefix>*<suffix>".
Error WriteTempFileWhole(std::string_view prefix, std::string_view suffix, std::string_view data,
                         std::string* path);

// Flushes the directory open as `dirfd` (named `dir` in the error). File
// systems that cannot flush a directory say EINVAL, which is no error.
Error SyncDir(int dirfd, const std::string& dir);

// Reads the file open as `fd` whole, from offset 0, the error naming `path`.
Error ReadAllAt(int fd, const std::string& path, std::string* content);

// Whether the file open as `fd` holds exactly `expected`, read from offset 0
// a block at a time and compared as it comes: no second copy of a large
// list is made to tell that it did not change.
Error SameBytesAt(int fd, const std::string& path, std::string_view expected, bool* same);

// Writes all of `data` to `fd` at `offset`, the error naming `path`.
Error WriteAllAt(int fd, std::string_view data, off_t offset, const std::string& path);

}  // namespace lorvex::listfile

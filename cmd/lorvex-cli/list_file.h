// A list file held from its reading to its rewrite.
//
// Every run that may rewrite a list takes the list's lock: an exclusive
// flock(2) on the list file itself, which the kernel drops when the process
// ends, however it ends, and which leaves no file of its own anywhere. A run
// that only reads takes no lock: a rename makes every read see a whole file,
// and a read that meets a rewrite in place (see below) waits for the lock
// before it reads again.
//
// The file is opened by its path as open(2) opens it, links followed by the
// kernel (so its protections for links in shared directories apply), and
// then pinned: its device and inode, and the directory it lives in, opened
// once. A rewrite goes to that file in that directory and nowhere else; when
// the path names another file by then, the rewrite fails and writes nothing.
//
// A rewrite replaces the file by a renamed new one only when the new file
// can fully take the old one's place: the old file has one link, and the new
// one takes its permission bits, owner, group and extended attributes (POSIX
// ACLs included). The new file is made unnamed (O_TMPFILE) and named only
// right before the rename, so a run killed while writing leaves nothing
// beside the list; where the file system cannot make unnamed files, a named
// one is used, whose name listDir never lists. Otherwise, or when the
// directory refuses the new file or the rename (no write permission, a
// sticky directory), the file is rewritten in place:
//   1. the former content is copied to "lorvex-backup-N.yaml" (0600) in the
//      temporary directory;
//   2. the new length is reserved, so a full disk fails before any byte of
//      the list changes;
//   3. the file's first bytes become a marker that names the copy, which
//      makes the file unreadable as a list: every reader reports it as an
//      incomplete list, naming the copy, until the rewrite is finished;
//   4. the new content is written behind the marker, the file is cut to its
//      new length, and the marker is overwritten with the new first bytes,
//      the very first byte last;
//   5. the copy is removed.
// A failure on the way writes the former content back and keeps the copy,
// naming it in the error. SIGINT, SIGTERM, SIGHUP and SIGQUIT wait until a
// rewrite is done.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "lorvex/error.h"

namespace lorvex::cli {

class ListFile {
 public:
  ListFile() = default;
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;
  // Releases the lock. A file that Lock created and that was never written
  // is removed again.
  ~ListFile();

  // Opens the list at `path` and takes its lock, waiting as long as another
  // run holds it (after one second a log line says so). When another run
  // replaced the file meanwhile, the replacement is locked instead. A run
  // that holds another list's lock already waits 30 seconds at most and then
  // fails, so that two runs never wait for each other. With `create`, a
  // missing file is created empty (0777 less the umask).
  // Where the file system refuses locks, the run goes on without one and
  // says so once.
  static Error Lock(const std::string& path, bool create, ListFile* file);

  // Whether Lock created the file.
  bool created() const { return created_; }

  // Where the file lives: its directory and name, links resolved.
  std::string RealPath() const { return dir_ + "/" + name_; }

  // The error of a rewrite that finds the list replaced by another file.
  Error Replaced() const;

  // The whole content, read from the start.
  Error Read(std::string* content);

  // Replaces the content by `data`, as the header describes.
  Error Rewrite(std::string_view data);

 private:
  Error Pin(const std::string& path);
  Error CheckStillNamed() const;
  Error ReplaceByRename(std::string_view data, bool* in_place);
  Error WriteInPlace(int wfd, std::string_view data);
  Error WriteBehindMarker(int wfd, std::string_view marker, std::string_view data);
  void Release();

  std::string path_;  // as the user gave it
  std::string dir_;   // the directory the file lives in, and its name there
  std::string name_;
  int fd_ = -1;
  int dirfd_ = -1;
  struct stat st_ {};
  bool created_ = false;
  bool written_ = false;
  bool locked_ = false;
};

// What a path to be read stands for.
enum class ReadAs {
  kTarget,  // a target or merge file: "-" is standard input
  kFile,    // a file by name: "-" is the file called "-"
  kEntry,   // an entry of a target directory: it must be a regular file
            // (a FIFO would hang the run), and one that is gone is skipped
};

// Reads a list by path without its lock. A file left incomplete by a
// rewrite in place is read again under its lock, so that a rewrite still
// going on is waited for and one that was interrupted is reported, naming
// the copy of its former content. *gone (kEntry only) tells an entry that
// no longer exists.
Error ReadList(const std::string& path, ReadAs as, std::string* content, bool* gone = nullptr);

// The error for content that an interrupted rewrite in place left behind,
// or ok when `content` is no such thing.
Error CheckComplete(const std::string& path, std::string_view content);

// Where the list at `path` lives, links resolved ("" when there is no file).
std::string RealPathOf(const std::string& path);

}  // namespace lorvex::cli

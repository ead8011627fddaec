// A list file held from its reading to its rewrite: its lock and its pin.
//
// Every run that may rewrite a list takes the list's lock: an exclusive
// flock(2) on the list file itself, which the kernel drops when the process
// ends, however it ends, and which leaves no file of its own anywhere. A run
// that waits for the lock does not keep the file open meanwhile: it tries
// again and again, so that the run holding the lock can have the file to
// itself (writer_guard.h). A process never waits for itself: a list it
// already holds through another name (a hard link) is used as held.
//
// The file is opened by its path as open(2) opens it, links followed by the
// kernel (so its protections for links in shared directories apply), and
// then pinned (list_pin.h). A rewrite first makes sure that no other
// program is writing the file (writer_guard.h), then replaces the file by a
// new one (rename_install.h) or, where no new file can take its place,
// rewrites it in place (in_place.h). SIGINT, SIGTERM, SIGHUP and SIGQUIT
// wait until a rewrite is done.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "listfile/in_place.h"
#include "listfile/list_pin.h"
#include "listfile/list_read.h"
#include "listfile/writer_guard.h"
#include "lorvex/error.h"
#include "lorvex/yaml_write.h"

namespace lorvex::listfile {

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
  // replaced the file meanwhile, the replacement is locked instead (a list
  // replaced a hundred times over ends the wait with an error). A run that
  // holds another list's lock already waits 30 seconds at most and then
  // fails, so that two runs never wait for each other. With `create`, a
  // missing file is created empty (`create_mode` less the umask: a list is
  // data, never a program); a lock that fails removes it again. Where the file system refuses
  // locks, the run goes on without one and says so once.
  static Error Lock(const std::string& path, bool create, ListFile* file,
                    mode_t create_mode = 0666);

  // Whether Lock created the file.
  bool created() const { return created_; }

  // Where the file lives: its directory and name, links resolved.
  std::string RealPath() const { return pin_.RealPath(); }

  // The error of a rewrite that finds the list replaced by another file.
  Error Replaced() const { return pin_.Replaced(); }

  // The whole content, read from the start.
  Error Read(std::string* content);
  // Whether the content is still `expected` (*same); when not, *content
  // receives it whole, as Read gives it.
  Error ReadUnlessSame(std::string_view expected, std::string* content, bool* same);

  // Replaces the content by `data`, as the header describes. While another
  // program has the file open, kWait waits for it (saying so after one
  // second); kSkip writes nothing, logs so once, and sets skipped().
  Error Rewrite(std::string_view data, WhenBusy when = WhenBusy::kWait);
  // The same with the text of `content`, written to the new file block by
  // block as the blocks come (a list rewritten in place takes them all
  // first). The blocks must stay valid until the rewrite returns.
  Error Rewrite(yaml::BlockSource& content, WhenBusy when = WhenBusy::kWait);

  // Whether the last Rewrite wrote nothing because another program had the
  // file open.
  bool skipped() const { return skipped_; }

 private:
  Error Rewrite(int wfd, bool lease_possible, yaml::BlockSource& content, WhenBusy when);
  void RemoveIfCreated();
  void Release();

  PinnedList pin_;
  bool created_ = false;
  bool written_ = false;
  bool locked_ = false;  // holds a place in the table of held locks
  bool skipped_ = false;
};

}  // namespace lorvex::listfile

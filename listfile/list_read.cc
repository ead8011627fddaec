#include "listfile/list_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "listfile/files.h"
#include "listfile/fs.h"
#include "listfile/in_place.h"
#include "listfile/list_file.h"
#include "listfile/list_pin.h"
#include "listfile/waiting.h"

namespace lorvex::listfile {
namespace {

bool IsRegular(const std::string& path) {
  struct stat st;
  return Fs().Stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Reads the list at `path`; *unsettled tells a regular file that changed
// while it was read (a rewrite in place under way) or that a rewrite in
// place has marked.
Error ReadByPath(const std::string& path, ReadAs as, std::string* content, bool* gone,
                 bool* unsettled) {
  // A directory entry may be a FIFO, which must not hang the run. A regular
  // file is opened without blocking too, so that an open held up by another
  // program's lease is waited for here, where the wait can be told and
  // bounded, rather than inside open(2).
  const int flags =
      O_RDONLY | (as == ReadAs::kEntry || IsRegular(path) ? O_NONBLOCK | O_NOCTTY : 0);
  int fd = Fs().Open(path, flags, 0);
  if (fd < 0 && errno == EWOULDBLOCK) {
    struct stat held {};
    (void)Fs().Stat(path, &held);
    Waiting wait("open", path, "another program to finish writing " + path, &held);
    do {
      if (Error e = wait.Again(); !e.ok()) return e;
      fd = Fs().Open(path, flags, 0);
    } while (fd < 0 && errno == EWOULDBLOCK);
  }
  if (fd < 0) {
    const int open_errno = errno;
    // Gone since the listing, unlike a link to nothing, which is still there.
    struct stat link;
    if (open_errno == ENOENT && as == ReadAs::kEntry && gone != nullptr &&
        Fs().Lstat(path, &link) != 0) {
      *gone = true;
      return Error();
    }
    return Error::FromErrno("open", path, open_errno);
  }
  struct stat before, after;
  Error err;
  if (Fs().Fstat(fd, &before) != 0) {
    err = Error::FromErrno("stat", path, errno);
  } else if (as == ReadAs::kEntry && S_ISDIR(before.st_mode)) {
    err = Error::FromErrno("read", path, EISDIR);
  } else if (as == ReadAs::kEntry && !S_ISREG(before.st_mode)) {
    err = Error::New("read " + path + ": not a regular file, so no list");
  } else {
    err = ReadAll(fd, path, content);
  }
  if (err.ok() && S_ISREG(before.st_mode)) {
    *unsettled = (!content->empty() && (*content)[0] == '\0') || Fs().Fstat(fd, &after) != 0 ||
                 !SameState(before, after);
  }
  (void)Fs().Close(fd);
  return err;
}

}  // namespace

Error ReadList(const std::string& path, ReadAs as, std::string* content, bool* gone) {
  if (gone != nullptr) *gone = false;
  if (path == "-" && as == ReadAs::kTarget) {
    if (Error e = filePathReader(path, content); !e.ok()) return e;
    return CheckComplete(path, *content);
  }
  bool unsettled = false;
  if (Error e = ReadByPath(path, as, content, gone, &unsettled); !e.ok() || !unsettled) {
    return e;
  }
  // A rewrite in place may be under way: it holds the lock until it is done.
  ListFile file;
  if (Error e = ListFile::Lock(path, false, &file); !e.ok()) {
    // Removed between the read and the lock: as gone as before the read.
    if (as == ReadAs::kEntry && gone != nullptr && e.Is(ENOENT)) {
      *gone = true;
      return Error();
    }
    return e;
  }
  return file.Read(content);
}

}  // namespace lorvex::listfile

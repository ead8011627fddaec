#include "listfile/list_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "listfile/files.h"
#include "listfile/fs.h"
#include "listfile/in_place.h"
#include "listfile/list_file.h"
#include "listfile/list_pin.h"
#include "listfile/new_file.h"
#include "listfile/signals.h"
#include "listfile/waiting.h"

namespace lorvex::listfile {
namespace {

bool IsRegular(const std::string& path) {
  struct stat st;
  return Fs().Stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// How long a read waits for a program that holds the list open for writing
// (an editor that keeps its file open, a slow `cat > list`) before it reads
// as without a lease. A lease broken during a read is tried again for as
// long as the waiting policy allows.
constexpr auto kRefusedPatience = std::chrono::seconds(2);

// What one read under a read lease came to.
enum class LeaseRead {
  kWhole,    // the lease outlasted the read: it saw one version of the list
  kRefused,  // refused while another program has the file open for writing
  kBroken,   // broken by another program that opened it for writing meanwhile
  kNoLease,  // none to be had here (another owner's file, or the writer is
             // this process, which holds the list's lock)
};

// Reads the file open as `fd` whole under a read lease, which the kernel
// breaks when another program opens the file for writing; the lease is let
// go at once after the read.
LeaseRead ReadUnderLease(int fd, const std::string& path, const struct stat& st,
                         std::string* content, bool* asked, Error* err) {
  IgnoreLeaseBreakSignal();
  if (Fs().SetLease(fd, F_RDLCK) == 0) {
    *err = ReadAll(fd, path, content);  // from the start: the file was just opened
    const bool whole = Fs().GetLease(fd) == F_RDLCK;
    (void)Fs().SetLease(fd, F_UNLCK);
    return whole || !err->ok() ? LeaseRead::kWhole : LeaseRead::kBroken;
  }
  if (errno != EAGAIN && errno != EWOULDBLOCK) return LeaseRead::kNoLease;
  if (!*asked) {
    *asked = true;
    if (OthersHolding(st) != OtherOpens::kWriting) return LeaseRead::kNoLease;
  }
  return LeaseRead::kRefused;
}

// Reads the list at `path`; *unsettled tells a regular file that changed
// while it was read (a rewrite in place under way) or that a rewrite in
// place has marked. A regular file is read under a read lease (three calls
// of fcntl: nothing next to the read itself), which tells a file that
// another program is writing, however long it paused; while none can be
// had because another program writes the file, the read waits without
// keeping the file open, for two seconds (a lease broken during the read:
// within the waiting policy), and then reads as without a lease.
Error ReadByPath(const std::string& path, ReadAs as, std::string* content, bool* gone,
                 bool* unsettled) {
  // A directory entry may be a FIFO, which must not hang the run. A regular
  // file is opened without blocking too, so that an open held up by another
  // program's lease is waited for here, where the wait can be told and
  // bounded, rather than inside open(2).
  const int flags =
      O_RDONLY | (as == ReadAs::kEntry || IsRegular(path) ? O_NONBLOCK | O_NOCTTY : 0);
  std::unique_ptr<Waiting> wait;
  auto again = [&](const struct stat& held) {
    if (wait == nullptr) {
      wait = std::make_unique<Waiting>("open", path, "another program to finish writing " + path,
                                       &held);
    }
    return wait->Again();
  };
  bool lease_wanted = true, asked = false;
  for (;;) {
    int fd = Fs().Open(path, flags, 0);
    if (fd < 0 && errno == EWOULDBLOCK) {
      struct stat held {};
      (void)Fs().Stat(path, &held);
      if (Error e = again(held); !e.ok()) return e;
      continue;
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
    } else if (lease_wanted && S_ISREG(before.st_mode)) {
      const LeaseRead read = ReadUnderLease(fd, path, before, content, &asked, &err);
      if (read == LeaseRead::kWhole) {
        *unsettled = err.ok() && !content->empty() && (*content)[0] == '\0';
        (void)Fs().Close(fd);
        return err;
      }
      if (read != LeaseRead::kNoLease) {
        (void)Fs().Close(fd);
        // Out of patience, or a writer that keeps the file open: read as
        // without a lease.
        if (!again(before).ok() ||
            (read == LeaseRead::kRefused && wait->waited() >= kRefusedPatience)) {
          lease_wanted = false;
        }
        continue;
      }
      err = ReadAll(fd, path, content);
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
}

}  // namespace

Error ReadList(const std::string& path, ReadAs as, std::string* content, bool* gone) {
  if (gone != nullptr) *gone = false;
  if (path == "-" && as == ReadAs::kTarget) {
    if (Error e = filePathReader(path, content); !e.ok()) return e;
    return CheckComplete(path, *content);
  }
  bool unsettled = false;
  if (Error e = ReadByPath(path, as, content, gone, &unsettled); !e.ok()) return e;
  if (!unsettled) return CheckComplete(path, *content);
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

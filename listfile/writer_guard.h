// Keeps a rewrite of a list apart from other programs that write the file
// without taking its lock (an editor saving in place, `cat > list`, sed's
// temporary file in a directory target).
//
// Where it can be had, the guard is a write lease on the list (fcntl
// F_SETLEASE F_WRLCK): the kernel grants it only while no other process has
// the file open, and tells the holder when one opens it later; that open
// waits until the lease is let go. A rewrite takes the lease right before
// it changes the list (the new file written, or the former content kept)
// and lets it go right after, so that readers are held up for no longer
// than the change itself. Other runs of lorvex never keep the
// file open while they wait for its lock, so they do not stand in the way.
//
// Where no lease can be had (a file of another owner, a file system without
// leases), the file's state is compared: a file changed within the last
// seconds is read twice, a moment apart, and counts as being written while
// the two reads differ.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "lorvex/error.h"

namespace lorvex::listfile {

// What a rewrite does while another program has the list open.
enum class WhenBusy {
  kWait,  // waits until it is closed (a merge or an edit the user asked for)
  kSkip,  // writes nothing this time (a refresh, which the next run repeats)
};

class WriterGuard {
 public:
  // Guards the file open as `fd` (named `path`), whose state when it was
  // read is `read`. `lease_possible` is false when this process has the
  // file open twice, which no lease allows.
  WriterGuard(int fd, std::string path, const struct stat& read, WhenBusy when,
              bool lease_possible);
  WriterGuard(const WriterGuard&) = delete;
  WriterGuard& operator=(const WriterGuard&) = delete;
  ~WriterGuard() { Release(); }

  // Makes sure that no other program writes the file and that it is as it
  // was read. With kWait it waits while another program has it open (after
  // one second a log line says so, and the bound of the waiting policy
  // ends the wait); with kSkip it gives up after a short while and sets
  // *busy, at once when the others only read. With `readers_may_stay` (an
  // install by exchange, which a reader does not notice), programs that
  // have the file open only for reading are not waited for: no lease is
  // taken then, and StillAlone asks /proc again.
  Error Acquire(bool* busy, bool readers_may_stay = false);

  // Whether Acquire let readers stay instead of taking the lease.
  bool readers_stay() const { return readers_stay_; }

  // Whether the file is still the writer's alone: with a lease, whether no
  // other process opened it since Acquire; where readers were let stay,
  // whether no other process has it open for writing and it is unchanged;
  // else always true. A lease
  // that was broken is taken again once the other process closed the file,
  // which must be unchanged; false when that fails.
  bool StillAlone();

  // Whether the lease is still this run's: held whole, or being broken
  // (whoever opened the file waits until it is let go, up to the kernel's
  // break time). False once the kernel took it away, after a rewrite was
  // held up past that time (stopped, say): another program may have got in.
  // Always true without a lease.
  bool LeaseHeld() const;

  // After LeaseHeld failed: takes the lease again, waiting within the
  // waiting policy for other programs to close the file; true when it was
  // had and the file is still in state `ours`, as the rewrite left it.
  bool Retake(const struct stat& ours);

  // What a rewrite does when StillAlone failed: sets *busy with kSkip,
  // else returns the error that another program changed the list.
  Error Lost(bool* busy) const;

  // Whether a lease guards the file.
  bool leased() const { return leased_; }

  // Lets the lease go, so that a program waiting to open the file can.
  void Release();

 private:
  Error TakeLease(bool* busy, bool* unsupported, bool readers_may_stay);
  bool Unchanged() const;
  Error Changed() const;

  int fd_;
  std::string path_;
  struct stat read_;
  WhenBusy when_;
  bool lease_possible_;
  bool leased_ = false;
  bool readers_stay_ = false;
};

// The log line of a refresh that writes nothing because another program
// has the list open; said once per list and run.
void TellSkipped(const std::string& path);

}  // namespace lorvex::listfile

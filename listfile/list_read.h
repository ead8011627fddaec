// Reading a list by its path without its lock.
//
// A run that only reads takes no lock: a rename makes every read see a
// whole file, and a read that meets a rewrite in place (in_place.h) waits
// for the lock before it reads again.
#pragma once

#include <string>

#include "lorvex/error.h"

namespace lorvex::listfile {

// What a path to be read stands for.
enum class ReadAs {
  kTarget,  // a target or merge file: "-" is standard input
  kFile,    // a file by name: "-" is the file called "-"
  kEntry,   // an entry of a target directory: it must be a regular file
            // (a FIFO would hang the run), and one that is gone is skipped
};

// Reads a list by path without its lock. A file left incomplete by a
// rewrite in place, or changed while it was read, is read again under its
// lock, so that a rewrite still going on is waited for and one that was
// interrupted is reported, naming the copy of its former content. *gone
// (kEntry only) tells an entry that no longer exists.
Error ReadList(const std::string& path, ReadAs as, std::string* content, bool* gone = nullptr);

}  // namespace lorvex::listfile

// The targets of a run, as values that carry how each is read.
//
// A target is built once, from the options: the path -f gives (a list file,
// or "-" for standard input), or each entry of the directory it names. Every
// step reads its targets through Target::Read, so the display, the merge and
// the edit read a target alike: a directory entry must be a regular file (a
// FIFO would hang the run, a device would never end), and an entry removed
// since the listing is skipped.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lorvex/error.h"

namespace lorvex::listfile {

class Target {
 public:
  enum class Kind {
    kFile,           // a file by name, "-" included
    kStandardInput,  // "-" given by itself: the document comes from standard input
    kEntry,          // an entry of the directory -f names
  };

  Target(std::string path, Kind kind) : path_(std::move(path)), kind_(kind) {}

  // A path given by itself (-f, -g): "-" is standard input.
  static Target Named(std::string path);

  const std::string& path() const { return path_; }
  Kind kind() const { return kind_; }
  bool entry() const { return kind_ == Kind::kEntry; }
  bool standard_input() const { return kind_ == Kind::kStandardInput; }

  // The same target with standard input's "-" read as the file called "-",
  // as the edit reads it.
  Target AsNamedFile() const;

  // Reads the whole list without its lock (ReadList). *gone tells an entry
  // removed since the listing, which every step skips; for other targets
  // it stays false.
  Error Read(std::string* content, bool* gone) const;

 private:
  std::string path_;
  Kind kind_;
};

// The path -f stands for when it is not given: LORVEX_FILE when that is set,
// even to the empty text, else "./todo.yaml". Every program that takes -f
// shows it as the option's default.
std::string DefaultTargetPath();

// The targets of the path given by -f: a directory's entries (listDir), or
// the path itself when it is no directory or its status cannot be read. A
// directory that cannot be listed gives no targets. The conflict copies
// among them or beside the file are named (sync_copy.h), but for `folding`,
// the file this run folds into the list.
std::vector<Target> ResolveTargets(const std::string& path, const std::string& folding = "");

}  // namespace lorvex::listfile

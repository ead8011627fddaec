// The edit command (-e): edit the todo lists of all targets in vim.
#pragma once

#include <string>
#include <vector>

#include "listfile/listfile.h"
#include "lorvex/error.h"

namespace lorvex::cli {

using listfile::Target;

// Copies each target's todo list into a fresh editing directory, runs the
// editor until every copy parses, and writes each target back with its
// edited todo list after AutoMove; with `dry` nothing is written back.
// No lock is held while the editor is open. At write-back each target is
// locked and read again: when another run changed it meanwhile, the edited
// document is merged three ways with the document as it is now, the one
// first read being the base (edit_merge.h); a target removed meanwhile is
// written back as first read, with the edited todo list.
//
// Each target is read as it says (Target::Read), standard input's "-" as
// the file called "-": a directory entry that is no regular file is an
// error, and one removed since the listing is skipped, as the display does;
// one removed while the editor was open is not written back either (a log
// line says where its edits are).
Error edit(bool dry, const std::vector<Target>& targets);

// edit of paths given by themselves, each a file.
Error edit(bool dry, const std::vector<std::string>& filepaths);

// Where the editor opens: the copy named `copy` at line `line`; line 0 for
// the first copy as it would open anyway.
struct EditorPlace {
  std::string copy;
  int line = 0;
};

// Whether the run has a terminal for the editor; the edit's check calls it
// before anything else, failing "-e needs a terminal: ..." without one.
using TerminalCheck = bool (*)();

// Replaces the terminal check (both standard input and output a terminal),
// for the test builds that drive the edit with a stand-in editor over pipes;
// nullptr restores it. The product never calls it.
void SetTerminalCheckForTesting(TerminalCheck check);

// Runs vim (else vi) from PATH with "-p" and every file of `d`, in `d`, on the
// tool's own terminal, and waits for it. A non-zero exit is an error. The
// files are named so that the editor finds them from `d`. With a place, the
// editor starts there: "+N" after "-p" for the first copy, "+tabnext K|N"
// for the K-th.
Error vimd(const std::string& d, const EditorPlace& at = {});

// Where `name` is found on `pathList` (a PATH value) as an executable.
// Empty and relative entries are skipped, so that a program in the working
// directory is never picked up by accident.
Error LookPath(const std::string& name, const std::string& pathList, std::string* found);

// The description of a wait status: "exit status N" or "signal: NAME" with
// " (core dumped)" when a core was written.
std::string ProcessState(int status);

}  // namespace lorvex::cli

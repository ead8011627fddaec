// The list files: the one face of this library for the programs' steps.
//
// A step reads its targets, and rewrites a list only under the list's lock:
//
//   1. Resolve the targets (ResolveTargets, target.h): one list file, "-"
//      for standard input, or every entry of a directory, root.yaml first;
//      the conflict copies a file syncer left among them or beside the
//      file are named (sync_copy.h, which also tells a copy of a list,
//      IsConflictCopyOf).
//   2. Read a target (Target::Read, or ReadList by path, list_read.h). A
//      read takes no lock: every rewrite leaves a whole list or, for a
//      rewrite in place that was cut short, a marker that every read
//      reports as an incomplete list naming the copy of the former content
//      (CheckComplete). Readers of a list being rewritten wait for it.
//   3. Parse it (ParseRoot of the item model) and say which keys name no
//      field (LogIgnoredKeys, once per file and key in a run).
//   4. To change the list: lock it (ListFile::Lock, which can create a
//      missing list), read it again under the lock (ListFile::Read, or
//      ReadUnlessSame to learn whether another run changed it since step
//      2), and build the new content from what the lock-held read gave.
//   5. Before a rewrite drops what the list held under keys that name no
//      field, keep its former content (KeepIgnoredContent; KeepCopy for any
//      other copy, backup_place.h).
//   6. Rewrite (ListFile::Rewrite) with a policy for a file that another
//      program holds open: wait for it, or skip the rewrite and say so
//      (WhenBusy). A rewrite is never written over another program's
//      change: a list replaced or changed meanwhile fails the rewrite
//      (Condition::kReplacedMeanwhile, kChangedMeanwhile), nothing written.
//      A signal that would end the run waits until the rewrite is done.
//
// How the rewrite keeps that promise is this library's own: the pin of the
// file that was read, the guard against other programs' writers, the
// install by a new file or in place with its marker, the durable new
// files, and the waiting. No program includes those headers; the programs
// include this one and the frame of a run (log.h, run.h, run_context.h,
// signals.h, std_streams.h, flags.h, heap_policy.h), and fs.h only for what
// no list-file operation says (the editor's start, the standard streams).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "listfile/backup_place.h"
#include "listfile/files.h"
#include "listfile/ignored_keys.h"
#include "listfile/list_file.h"
#include "listfile/list_read.h"
#include "listfile/rewrite_thread.h"
#include "listfile/sync_copy.h"
#include "listfile/target.h"
#include "lorvex/error.h"

namespace lorvex::listfile {

// Whether a rewrite will be able to write the list at `path`: an existing
// list must be writable by this process, and the directory of a missing
// one must let it be made. The error is the one the rewrite's open would
// meet ("open path: permission denied").
Error CheckCanRewrite(const std::string& path);

// Whether `path` leads to a regular file, which can be read again.
bool IsRegularFile(const std::string& path);

// Whether `path` leads to a directory, whose entries are the targets.
bool IsDirectory(const std::string& path);

// Whether the directory entry of `target` is gone (removed since the
// listing, or since it was read).
bool EntryGone(const Target& target);

// Creates the file `path` (0666 less the umask), never through a link and
// never over an existing file, and writes `data` to it whole.
Error WriteNewFile(const std::string& path, std::string_view data);

// Writes `data` whole to a new file of the temporary directory (0600),
// named `prefix`, a random number and `suffix`, and flushed to the disk;
// *path is its name.
Error WriteTempFile(std::string_view prefix, std::string_view suffix, std::string_view data,
                    std::string* path);

// Writes `data` to a scratch file of the temporary directory (0600) and
// calls `use` with the path to read it by and the name it stands for in
// messages; the file is gone when this returns. Where the file system
// allows, it never has a name, so that even a killed run leaves nothing.
Error WithScratchFile(
    std::string_view data,
    const std::function<Error(const std::string& read_path, const std::string& name)>& use);

}  // namespace lorvex::listfile

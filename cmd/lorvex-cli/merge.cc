#include "cmd/lorvex-cli/merge.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "cmd/lorvex-cli/display.h"
#include "cmd/lorvex-cli/output.h"
#include "cmd/lorvex-cli/slips.h"
#include "listfile/fs.h"
#include "listfile/listfile.h"
#include "listfile/log.h"
#include "listfile/signals.h"
#include "lorvex/merge3.h"
#include "lorvex/trace.h"

namespace lorvex::cli {

using listfile::Fs;
using listfile::HoldUntilReport;
using listfile::IsConflictCopyOf;
using listfile::ListFile;
using listfile::Log;
using listfile::SignalHold;
using listfile::Target;
using listfile::WithScratchFile;
using listfile::WriteTempFile;
namespace {

// A dry display of `read_path` that prints nothing, its failure named after
// `named_path`.
Error VerifyAt(const std::string& read_path, const std::string& named_path) {
  Step step("verifying", named_path);
  DiscardOutput discard;
  Error e = dump(true, discard, {read_path}, {}, "", "all");
  if (!e.ok()) return Error::Wrap("failed verifying file " + named_path + ": " + e.text(), e);
  return Error();
}

// Keeps the merged document in a result file after a failed install, and
// says where in the error.
Error KeepResult(const Error& install, Root& root) {
  std::string tmppath, yaml;
  if (Error e = marshalRootToTempFile(root, &tmppath, &yaml); !e.ok()) {
    return Error::Wrap(install.text() + " (the merged list could not be kept: " + e.text() + ")",
                       install);
  }
  return Error::Wrap(install.text() + " (the merged list is kept in " + tmppath + ")", install);
}

}  // namespace

Error verifyFile(const std::string& path) { return VerifyAt(path, path); }

Error verifyRoot(Root& root) {
  // The verification file is scratch whatever happens, even when the run is
  // killed: it is made without a name where the file system allows (the
  // name in messages is the one it stands for) and read back through its
  // descriptor; elsewhere its name goes when it is done.
  return WithScratchFile(root.MarshalYAML(),
                         [](const std::string& read_path, const std::string& name) {
                           return VerifyAt(read_path, name);
                         });
}

Error marshalRootToTempFile(Root& root, std::string* tmppath, std::string* yaml) {
  tmppath->clear();
  *yaml = root.MarshalYAML();
  // Named only once whole, so that a run killed on the way leaves no half
  // result behind.
  return WriteTempFile("tmp", ".yaml", *yaml, tmppath);
}

namespace {

// Reads `target` without its lock; an entry gone since the listing is an
// error here, as a missing file is: the merge needs its first target.
Error ReadWhole(const Target& target, std::string* content) {
  bool gone = false;
  if (Error e = target.Read(content, &gone); !e.ok()) return e;
  if (gone) return Error::FromErrno("open", target.path(), ENOENT);
  return Error();
}

// A syncer's conflict copy of the list is the other machine's version of
// it, not a list of items to add: the two are merged item by item, as the
// merge driver merges, without a base (MergeWithoutBase). What the list
// does not take from the copy is named, and each conflict, which keeps
// both versions.
Root Fold(const std::string& list, const std::string& copy, Root base, Root merging) {
  Merge3Result r = MergeWithoutBase(std::move(base), std::move(merging));
  for (const NotTaken& n : r.notTaken) {
    Log(EscapeControls(list) + ": folding " + EscapeControls(copy) + ": " + DescribeNotTaken(n));
  }
  for (const Conflict& c : r.conflicts) {
    Log(EscapeControls(list) + ": conflict with " + EscapeControls(copy) + ": " +
        DescribeConflict(c));
  }
  return std::move(r.merged);
}

}  // namespace

Error merge(bool dry, const std::string& filepath, const std::string& mergeTargetFilePath) {
  return merge(dry, Target::Named(filepath), Target::Named(mergeTargetFilePath));
}

Error merge(bool dry, const Target& first, const Target& mergeFile) {
  const std::string& filepath = first.path();
  const std::string& mergeTargetFilePath = mergeFile.path();
  // The merge file is read first, before the first target's lock: no lock
  // is held while standard input (-g -) stays open, nor while this run
  // waits for a rewrite of the merge file to finish.
  std::string base_bytes, merging_bytes;
  {
    Step step("reading", mergeTargetFilePath);
    if (Error e = ReadWhole(mergeFile, &merging_bytes); !e.ok()) return e;
  }
  // The first target stays locked from its reading through the install, so
  // that no other run's change to it is lost; a dry run writes nothing and
  // needs no lock. Standard input's document goes to the file named "-".
  const bool from_stdin = first.standard_input();
  ListFile target;
  {
    Step step("reading", filepath);
    if (!dry) {
      if (Error e = ListFile::Lock(filepath, from_stdin, &target); !e.ok()) return e;
    }
    if (dry || from_stdin) {
      if (Error e = ReadWhole(first, &base_bytes); !e.ok()) return e;
    } else if (Error e = target.Read(&base_bytes); !e.ok()) {
      return e;
    }
  }
  Root base, merging;
  IgnoredKeys base_ignored;
  {
    Step step("parsing", filepath);
    UnresolvedZones zones;
    if (Error e = ParseRoot(base_bytes, &base, &base_ignored); !e.ok()) return e;
    LogUnresolvedZones(filepath, zones);
  }
  LogIgnoredKeys(filepath, base_ignored);
  {
    Step step("parsing", mergeTargetFilePath);
    IgnoredKeys ignored;
    UnresolvedZones zones;
    if (Error e = ParseRoot(merging_bytes, &merging, &ignored); !e.ok()) return e;
    LogIgnoredKeys(mergeTargetFilePath, ignored);
    LogUnresolvedZones(mergeTargetFilePath, zones);
  }
  if (!from_stdin && !mergeFile.standard_input() &&
      IsConflictCopyOf(mergeTargetFilePath, filepath)) {
    base = Fold(filepath, mergeTargetFilePath, std::move(base), std::move(merging));
  } else {
    base.MergeIn(merging);
  }
  LogUnusableSchedules(filepath, base.scheduled);

  if (Error e = verifyRoot(base); !e.ok()) return e;
  if (dry) {
    std::string tmppath, merged;
    if (Error e = marshalRootToTempFile(base, &tmppath, &merged); !e.ok()) return e;
    Log("would've moved " + tmppath + " to " + filepath + " when adding " + mergeTargetFilePath);
    return Error();
  }
  // The merged bytes go in through the list's own rewrite, which keeps its
  // permission bits, owner and links. A result file is written only when
  // that fails, so that a killed run leaves nothing in the temporary
  // directory.
  // A signal that arrives meanwhile waits until the result is kept and the
  // report has said where.
  Step step("writing", filepath);
  if (Error e = KeepIgnoredContent(filepath, base_ignored, base_bytes); !e.ok()) return e;
  SignalHold hold;
  if (Error e = target.Rewrite(base.MarshalYAML()); !e.ok()) {
    HoldUntilReport();
    return KeepResult(e, base);
  }
  return Error();
}

}  // namespace lorvex::cli

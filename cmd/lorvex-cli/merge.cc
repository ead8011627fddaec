#include "cmd/lorvex-cli/merge.h"

#include "cmd/lorvex-cli/display.h"
#include "cmd/lorvex-cli/files.h"
#include "cmd/lorvex-cli/fs.h"
#include "cmd/lorvex-cli/log.h"
#include "cmd/lorvex-cli/output.h"

namespace lorvex::cli {

Error verifyFile(const std::string& path) {
  DiscardOutput discard;
  Error e = dump(true, discard, {path}, {}, "", "all");
  if (!e.ok()) return Error::Wrap("failed verifying file " + path + ": " + e.text(), e);
  return Error();
}

Error verifyRoot(Root& root) {
  std::string path;
  int fd = -1;
  if (Error e = CreateTempFile("tmp", "", &path, &fd); !e.ok()) return e;
  Error err = WriteAndClose(fd, root.MarshalYAML(), path);
  if (err.ok()) err = verifyFile(path);
  // The verification file is scratch whatever happened: never leave it.
  (void)Fs().Unlink(path);
  return err;
}

Error marshalRootToTempFile(Root& root, std::string* tmppath, std::string* yaml) {
  tmppath->clear();
  std::string path;
  int fd = -1;
  // The ".yaml" name itself is created exclusively, so nothing else can have
  // placed a file or a link there first.
  if (Error e = CreateTempFile("tmp", ".yaml", &path, &fd); !e.ok()) return e;
  *tmppath = path;
  *yaml = root.MarshalYAML();
  return WriteAndClose(fd, *yaml, path);
}

Error merge(bool dry, const std::string& filepath, const std::string& mergeTargetFilePath) {
  std::string baseBytes, mergingBytes;
  if (Error e = filePathReader(filepath, &baseBytes); !e.ok()) return e;
  if (Error e = filePathReader(mergeTargetFilePath, &mergingBytes); !e.ok()) return e;
  Root base, merging;
  if (Error e = ParseRoot(baseBytes, &base); !e.ok()) return e;
  if (Error e = ParseRoot(mergingBytes, &merging); !e.ok()) return e;
  base.MergeIn(merging);

  if (Error e = verifyRoot(base); !e.ok()) return e;
  std::string tmppath, merged;
  if (Error e = marshalRootToTempFile(base, &tmppath, &merged); !e.ok()) return e;

  if (dry) {
    Log("would've moved " + tmppath + " to " + filepath + " when adding " + mergeTargetFilePath);
    return Error();
  }
  // Rather than renaming the result onto the target, which would drop the
  // target's permission bits, replace a symbolic link by a plain file and
  // fail across file systems, the same bytes go in through the shared safe
  // rewrite. On failure the result file stays for the user to recover.
  if (Error e = RewriteFile(filepath, merged); !e.ok()) return e;
  (void)Fs().Unlink(tmppath);
  return Error();
}

}  // namespace lorvex::cli

/*
 * Turns the path of -f into targets and reads each in the way its kind calls for. ResolveTargets
 * looks at the path's status once and fixes the kind; Read later picks the ReadList mode from that
 * kind alone, without looking at the path's form again.
 */
#include "listfile/target.h"

#include <sys/stat.h>

#include <cstdlib>

#include "listfile/files.h"
#include "listfile/fs.h"
#include "listfile/list_file.h"
#include "listfile/sync_copy.h"

namespace lorvex::listfile {

Target Target::Named(std::string path) {
  const Kind kind = path == "-" ? Kind::kStandardInput : Kind::kFile;
  return Target(std::move(path), kind);
}

Target Target::AsNamedFile() const {
  return Target(path_, kind_ == Kind::kStandardInput ? Kind::kFile : kind_);
}

Error Target::Read(std::string* content, bool* gone) const {
  *gone = false;
  switch (kind_) {
    case Kind::kStandardInput:
      return ReadList(path_, ReadAs::kTarget, content);
    case Kind::kEntry:
      return ReadList(path_, ReadAs::kEntry, content, gone);
    case Kind::kFile:
      break;
  }
  return ReadList(path_, ReadAs::kFile, content);
}

std::string DefaultTargetPath() {
  const char* env_file = std::getenv("LORVEX_FILE");
  return env_file != nullptr ? env_file : "./todo.yaml";
}

std::vector<Target> ResolveTargets(const std::string& path, const std::string& folding) {
  struct stat st;
  // A missing file still becomes a target, so the failure shows when the target is read, not here.
  if (Fs().Stat(path, &st) != 0) return {Target::Named(path)};
  if (!S_ISDIR(st.st_mode)) {
    // "-" means standard input even when a file of that name exists, so nothing lies beside it.
    if (path != "-") LogConflictCopiesBeside(path, folding);
    return {Target::Named(path)};
  }
  std::vector<std::string> entries;
  // A directory that cannot be listed gives no targets; the display then
  // shows an empty selection.
  listDir(path, &entries).Ignore();
  // Must come before the loop below, which moves the strings out of `entries`.
  LogConflictCopies(entries, folding);
  std::vector<Target> targets;
  targets.reserve(entries.size());
  for (std::string& entry : entries) targets.emplace_back(std::move(entry), Target::Kind::kEntry);
  return targets;
}

}  // namespace lorvex::listfile

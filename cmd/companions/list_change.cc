/*
 * Applies a caller's change to one parsed list. A dry run changes a document that it then drops; a
 * real run takes the lock before it reads, so the change is made to the content it replaces.
 */
#include "cmd/companions/list_change.h"

#include <cerrno>
#include <string_view>

#include "listfile/listfile.h"
#include "listfile/signals.h"
#include "lorvex/trace.h"

namespace lorvex::companion {

using listfile::ListFile;
namespace {

// New lists are data files, never executable.
constexpr mode_t kNewListMode = 0666;

Error Parse(const std::string& path, std::string_view bytes, Root* root, IgnoredKeys* ignored) {
  Step step("parsing", path);
  return ParseRoot(bytes, root, ignored);
}

}  // namespace

Error ChangeList(const std::string& path, bool create, bool dry,
                 const std::function<Write(Root& root)>& change) {
  Root root;
  IgnoredKeys ignored;
  if (dry) {
    std::string bytes;
    Error e = listfile::ReadList(path, listfile::ReadAs::kFile, &bytes);
    // Only a missing file is excused, and only with create; other read errors end a dry run too.
    if (!e.ok() && !(create && e.Is(ENOENT))) return e;
    if (Error p = Parse(path, bytes, &root, &ignored); !p.ok()) return p;
    // The answer is ignored, as nothing is written either way; the caller learns the outcome
    // through what its callback captures.
    change(root);
    return Error();
  }
  Step step("rewriting", path);
  ListFile file;
  if (Error e = ListFile::Lock(path, create, &file, kNewListMode); !e.ok()) return e;
  std::string bytes;
  if (Error e = file.Read(&bytes); !e.ok()) return e;
  if (Error e = Parse(path, bytes, &root, &ignored); !e.ok()) return e;
  if (change(root) == Write::kNo) return Error();
  // Comes before the rewrite, so a failure to keep the copy leaves the list as it was.
  if (Error e = listfile::KeepIgnoredContent(path, ignored, bytes); !e.ok()) return e;
  listfile::SignalHold hold;
  return file.Rewrite(root.MarshalYAML());
}

}  // namespace lorvex::companion

#include "cmd/lorvex-merge-driver/merge_driver.h"

#include <cerrno>
#include <utility>

#include "cmd/lorvex-cli/list_file.h"
#include "cmd/lorvex-cli/log.h"
#include "lorvex/error.h"
#include "lorvex/merge3.h"
#include "lorvex/root.h"

namespace lorvex::cli {
namespace {

constexpr const char* kUsage = "usage: lorvex-merge-driver BASE OURS THEIRS [PATH]";

// One side of the merge: what it is called in messages and where git put
// it.
struct Version {
  const char* side;
  std::string path;
  std::string bytes;
  Root root;
};

Error Unreadable(const Version& v, const Error& e) {
  return Error::Wrap(std::string(v.side) + " (" + v.path + ") does not read: " + e.text(), e);
}

Error Parse(Version& v) {
  if (Error e = ParseRoot(v.bytes, &v.root); !e.ok()) return Unreadable(v, e);
  return Error();
}

Error ReadVersion(Version& v, bool missing_is_empty) {
  Error e = ReadList(v.path, ReadAs::kFile, &v.bytes);
  if (e.Is(ENOENT) && missing_is_empty) {
    v.bytes.clear();
  } else if (!e.ok()) {
    return Unreadable(v, e);
  }
  return Parse(v);
}

DriverStatus Fail(const std::string& path, const Error& e) {
  Log("cannot merge " + path + ": " + e.text() + "; the file is left as it was");
  return kFailed;
}

}  // namespace

DriverStatus RunMergeDriver(const std::vector<std::string>& args) {
  if (args.size() != 4 && args.size() != 5) {
    Log(kUsage);
    return kFailed;
  }
  Version base{"the common base", args[1], {}, {}};
  Version ours{"our side", args[2], {}, {}};
  Version theirs{"their side", args[3], {}, {}};
  const std::string path = args.size() == 5 ? args[4] : ours.path;

  if (Error e = ReadVersion(base, true); !e.ok()) return Fail(path, e);
  if (Error e = ReadVersion(theirs, false); !e.ok()) return Fail(path, e);
  // OURS is held from its reading to its rewrite, as any list the tool
  // rewrites.
  ListFile file;
  if (Error e = ListFile::Lock(ours.path, false, &file); !e.ok()) {
    return Fail(path, Unreadable(ours, e));
  }
  if (Error e = file.Read(&ours.bytes); !e.ok()) return Fail(path, Unreadable(ours, e));
  if (Error e = Parse(ours); !e.ok()) return Fail(path, e);

  Merge3Result r = Merge3(base.root, std::move(ours.root), std::move(theirs.root));
  if (Error e = file.Rewrite(r.merged.MarshalYAML()); !e.ok()) return Fail(path, e);
  for (const Conflict& c : r.conflicts) Log(path + ": conflict: " + DescribeConflict(c));
  return r.conflicts.empty() ? kMerged : kConflicts;
}

}  // namespace lorvex::cli

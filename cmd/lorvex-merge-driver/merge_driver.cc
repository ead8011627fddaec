#include "cmd/lorvex-merge-driver/merge_driver.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>

#include "listfile/listfile.h"
#include "listfile/log.h"
#include "listfile/run.h"
#include "listfile/run_context.h"
#include "lorvex/error.h"
#include "lorvex/merge3.h"
#include "lorvex/root.h"
#include "lorvex/root_blocks.h"
#include "lorvex/ts.h"

namespace lorvex::cli {

using listfile::KeepIgnoredContent;
using listfile::ListFile;
using listfile::Log;
using listfile::LogIgnoredKeys;
using listfile::ReadAs;
using listfile::ReadList;
using listfile::StartWorkThread;
namespace {

constexpr const char* kUsage = "usage: lorvex-merge-driver BASE OURS THEIRS [PATH]";

// One side of the merge: what it is called in messages and where git put
// it.
struct Version {
  const char* side;
  std::string path;
  std::string bytes;
  Root root;
  IgnoredKeys ignored;  // the keys that name no field
  std::string zones;    // the ts zones read as UTC, described
};

Error Unreadable(const Version& v, const Error& e) {
  return Error::Wrap(std::string(v.side) + " (" + v.path + ") does not read: " + e.text(), e);
}

Error Parse(Version& v) {
  UnresolvedZones zones;
  if (Error e = ParseRoot(v.bytes, &v.root, &v.ignored); !e.ok()) return Unreadable(v, e);
  v.zones = zones.Describe();
  return Error();
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The repository's git directory as git runs the driver: GIT_DIR when set,
// else the ".git" of the working directory or the nearest one above it, a
// directory or a file "gitdir: PATH" (a linked worktree, a submodule).
std::string GitDir() {
  if (const char* env = std::getenv("GIT_DIR"); env != nullptr && *env != '\0') return env;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return {};
  for (std::string dir = cwd; !dir.empty();) {
    std::string dotgit = (dir == "/" ? "" : dir) + "/.git";
    struct stat st;
    if (stat(dotgit.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return dotgit;
      std::ifstream file(dotgit);
      std::string line;
      if (!std::getline(file, line) || !line.starts_with("gitdir: ")) return {};
      const std::string target = line.substr(8);
      return target.starts_with("/") ? target : dir + "/" + target;
    }
    if (dir == "/") break;
    const size_t slash = dir.rfind('/');
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
  return {};
}

// During a rebase git hands the driver the branch being rebased onto as
// OURS and the commit being replayed as THEIRS; that commit is this
// machine's work. `git am` keeps its state in rebase-apply too, marked by
// a file "applying": there the patch applied is another's, as in a merge.
bool Rebasing() {
  const std::string dir = GitDir();
  if (dir.empty()) return false;
  return Exists(dir + "/rebase-merge") ||
         (Exists(dir + "/rebase-apply") && !Exists(dir + "/rebase-apply/applying"));
}

// The keys of a side that the merged list drops, named as lorvex names
// them, with the file's name in the work tree and the side.
void LogIgnored(const std::string& path, const Version& v) {
  LogIgnoredKeys(path + " (" + v.side + ")", v.ignored);
}

Error ReadVersion(Version& v, bool missing_is_empty) {
  Error e = ReadList(v.path, ReadAs::kFile, &v.bytes);
  if (e.Is(ENOENT) && missing_is_empty) {
    v.bytes.clear();
  } else if (!e.ok()) {
    return Unreadable(v, e);
  }
  e = Parse(v);
  // Only OURS's bytes are needed once read (its ignored content is kept
  // from them): given back here, the room serves the merge and its text.
  std::string().swap(v.bytes);
  return e;
}

// Runs work on threads of their own (on the calling thread when no thread
// can be had) until Wait; the destructor waits too, so that no work
// outlives the data it uses.
class Concurrently {
 public:
  Concurrently() = default;
  ~Concurrently() { Wait(); }
  Concurrently(const Concurrently&) = delete;
  Concurrently& operator=(const Concurrently&) = delete;

  void Run(std::function<void()> work) {
    works_.push_back(std::make_unique<std::function<void()>>(std::move(work)));
    pthread_t thread;
    if (StartWorkThread(*works_.back(), &thread)) {
      threads_.push_back(thread);
    } else {
      (*works_.back())();
    }
  }

  void Wait() {
    for (pthread_t t : threads_) pthread_join(t, nullptr);
    threads_.clear();
  }

 private:
  std::vector<std::unique_ptr<std::function<void()>>> works_;
  std::vector<pthread_t> threads_;
};

DriverStatus Fail(const std::string& path, const Error& e) {
  Log("cannot merge " + EscapeControls(path) + ": " + e.text() + "; the file is left as it was");
  return kFailed;
}

}  // namespace

DriverStatus RunMergeDriver(const std::vector<std::string>& args) {
  if (args.size() != 4 && args.size() != 5) {
    Log(kUsage);
    return kFailed;
  }
  // The three documents and the merge, left to the process exit once the
  // result is written: freeing them item by item would take as long as a
  // good part of the merge.
  struct Sides {
    Version base{"the common base", {}, {}, {}, {}, {}};
    Version ours{"our side", {}, {}, {}, {}, {}};
    Version theirs{"their side", {}, {}, {}, {}, {}};
    Merge3Result merge;
  };
  auto sides = std::make_unique<Sides>();
  Version& base = sides->base;
  Version& ours = sides->ours;
  Version& theirs = sides->theirs;
  // "Our side" is this machine's: in a rebase the commit being replayed,
  // which git gives as THEIRS, so that its versions come first in a
  // conflict and the messages name the sides as the user sees them. The
  // result goes to OURS all the same.
  const bool rebasing = Rebasing();
  base.path = args[1];
  ours.path = rebasing ? args[3] : args[2];
  theirs.path = rebasing ? args[2] : args[3];
  Version* const result = rebasing ? &theirs : &ours;
  Version* const other = rebasing ? &ours : &theirs;
  const std::string path = args.size() == 5 ? args[4] : args[2];

  // The three reads are most of the driver's time: base and the side not
  // written are read on threads of their own while the written one is
  // read here.
  Error base_read, other_read;
  Concurrently concurrently;
  concurrently.Run([&] { base_read = ReadVersion(base, true); });
  concurrently.Run([&] { other_read = ReadVersion(*other, false); });
  // OURS is held from its reading to its rewrite, as any list the tool
  // rewrites.
  ListFile file;
  if (Error e = ListFile::Lock(result->path, false, &file); !e.ok()) {
    return Fail(path, Unreadable(*result, e));
  }
  if (Error e = file.Read(&result->bytes); !e.ok()) return Fail(path, Unreadable(*result, e));
  if (Error e = Parse(*result); !e.ok()) return Fail(path, e);
  concurrently.Wait();
  if (!base_read.ok()) return Fail(path, base_read);
  if (!other_read.ok()) return Fail(path, other_read);
  for (const Version* v : {&base, &ours, &theirs}) {
    LogIgnored(path, *v);
    if (!v->zones.empty()) Log(EscapeControls(path) + " (" + v->side + "): " + v->zones);
  }

  Merge3Result& r = sides->merge;
  r = Merge3Taking(base.root, &ours.root, &theirs.root);
  // The rewrite drops what OURS held under those keys: its former content
  // is kept first, as lorvex keeps it.
  if (Error e = KeepIgnoredContent(result->path, result->ignored, result->bytes); !e.ok()) {
    return Fail(path, e);
  }
  if (Error e = file.Rewrite(*MarshalYAMLInBlocks(r.merged)); !e.ok()) return Fail(path, e);
  for (const Rename& n : r.renames) Log(EscapeControls(path) + ": " + DescribeRename(n));
  for (const Conflict& c : r.conflicts)
    Log(EscapeControls(path) + ": conflict: " + DescribeConflict(c));
  const DriverStatus status = r.conflicts.empty() ? kMerged : kConflicts;
  if (listfile::ThisRun().LeaveToExit(sides.get())) (void)sides.release();
  return status;
}

}  // namespace lorvex::cli

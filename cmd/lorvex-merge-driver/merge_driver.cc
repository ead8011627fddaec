#include "cmd/lorvex-merge-driver/merge_driver.h"

#include <pthread.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <utility>

#include "listfile/listfile.h"
#include "listfile/log.h"
#include "listfile/run.h"
#include "lorvex/error.h"
#include "lorvex/merge3.h"
#include "lorvex/root.h"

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
};

Error Unreadable(const Version& v, const Error& e) {
  return Error::Wrap(std::string(v.side) + " (" + v.path + ") does not read: " + e.text(), e);
}

Error Parse(Version& v) {
  if (Error e = ParseRoot(v.bytes, &v.root, &v.ignored); !e.ok()) return Unreadable(v, e);
  return Error();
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
  return Parse(v);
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
  Log("cannot merge " + path + ": " + e.text() + "; the file is left as it was");
  return kFailed;
}

}  // namespace

DriverStatus RunMergeDriver(const std::vector<std::string>& args) {
  if (args.size() != 4 && args.size() != 5) {
    Log(kUsage);
    return kFailed;
  }
  Version base{"the common base", args[1], {}, {}, {}};
  Version ours{"our side", args[2], {}, {}, {}};
  Version theirs{"their side", args[3], {}, {}, {}};
  const std::string path = args.size() == 5 ? args[4] : ours.path;

  // The three reads are most of the driver's time: base and theirs are
  // read on threads of their own while ours is read here.
  Error base_read, theirs_read;
  Concurrently concurrently;
  concurrently.Run([&] { base_read = ReadVersion(base, true); });
  concurrently.Run([&] { theirs_read = ReadVersion(theirs, false); });
  // OURS is held from its reading to its rewrite, as any list the tool
  // rewrites.
  ListFile file;
  if (Error e = ListFile::Lock(ours.path, false, &file); !e.ok()) {
    return Fail(path, Unreadable(ours, e));
  }
  if (Error e = file.Read(&ours.bytes); !e.ok()) return Fail(path, Unreadable(ours, e));
  if (Error e = Parse(ours); !e.ok()) return Fail(path, e);
  concurrently.Wait();
  if (!base_read.ok()) return Fail(path, base_read);
  if (!theirs_read.ok()) return Fail(path, theirs_read);

  for (const Version* v : {&base, &ours, &theirs}) LogIgnored(path, *v);

  Merge3Result r = Merge3(base.root, std::move(ours.root), std::move(theirs.root));
  // The rewrite drops what OURS held under those keys: its former content
  // is kept first, as lorvex keeps it.
  if (Error e = KeepIgnoredContent(ours.path, ours.ignored, ours.bytes); !e.ok()) {
    return Fail(path, e);
  }
  if (Error e = file.Rewrite(r.merged.MarshalYAML()); !e.ok()) return Fail(path, e);
  for (const Conflict& c : r.conflicts) Log(path + ": conflict: " + DescribeConflict(c));
  return r.conflicts.empty() ? kMerged : kConflicts;
}

}  // namespace lorvex::cli

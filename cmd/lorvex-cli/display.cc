#include "cmd/lorvex-cli/display.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/lorvex-cli/slips.h"
#include "listfile/fs.h"
#include "listfile/listfile.h"
#include "listfile/log.h"
#include "listfile/run_context.h"
#include "listfile/signals.h"
#include "lorvex/root.h"
#include "lorvex/root_blocks.h"
#include "lorvex/trace.h"

namespace lorvex::cli {

using listfile::EntryGone;
using listfile::Fs;
using listfile::IsRegularFile;
using listfile::ListFile;
using listfile::Log;
using listfile::RewriteOnThread;
using listfile::Target;
using listfile::ThisRun;
using listfile::WhenBusy;
namespace {

// Logs the keys of `path` that name no field, moves the due items of *root
// back to todo and logs the schedules that do not read. The move only ever
// takes items out of scheduled, so the document differs from the one as
// read exactly when scheduled shrank: the answer, whether any moved, needs
// no copy of the document.
bool MoveDue(const std::string& path, Root* root, const IgnoredKeys& ignored) {
  LogIgnoredKeys(path, ignored);
  const size_t scheduled_as_read = root->scheduled.size();
  root->MoveScheduledToTodo();
  LogUnusableSchedules(path, root->scheduled);
  return root->scheduled.size() != scheduled_as_read;
}

// Parses `content` of `path` into *root and moves its due items back to
// todo (MoveDue); *moved tells whether any moved. *ignored receives the keys
// that name no field.
Error ParseAndMove(const std::string& path, const std::string& content, Root* root, bool* moved,
                   IgnoredKeys* ignored) {
  {
    Step step("parsing", path);
    if (Error e = ParseRoot(content, root, ignored); !e.ok()) return e;
  }
  *moved = MoveDue(path, root, *ignored);
  return Error();
}

// Whether the bytes of `target` can be given back as they are parsed: a
// large regular file, which can be read again should the document need it.
// Standard input and pipes could not.
bool CanGiveBack(const Target& target, const std::string& content) {
  return content.size() >= kReleaseFrom && !target.standard_input() && IsRegularFile(target.path());
}

// The parse of a display that rewrites nothing: the bytes go as they are
// parsed, and a document that then needs them is read again whole.
Error ParseGivingBack(const Target& target, std::string content, Root* root, IgnoredKeys* ignored,
                      bool* gone) {
  const std::string& path = target.path();
  bool needs_bytes = false;
  {
    Step step("parsing", path);
    if (Error e = ParseRootReleasing(std::move(content), root, ignored, &needs_bytes); !e.ok()) {
      return e;
    }
  }
  if (needs_bytes) {
    {
      Step step("reading", path);
      if (Error e = target.Read(&content, gone); !e.ok() || *gone) return e;
    }
    Step step("parsing", path);
    if (Error e = ParseRoot(content, root, ignored); !e.ok()) return e;
  }
  MoveDue(path, root, *ignored);
  return Error();
}

// Refreshes `path` under its lock: reads it again, and moves and keeps in
// *root2 what it read then, and starts its rewrite on *rewrite, returning
// once the new text is made. `as_read` is what the lock-free read found,
// already parsed and moved into *root2, with the keys `ignored`.
Error RefreshLocked(const Target& target, const std::string& as_read, Root* root2,
                    IgnoredKeys ignored, RewriteOnThread* rewrite) {
  const std::string& path = target.path();
  Step step("refreshing", path);
  const bool from_stdin = target.standard_input();
  auto locked = std::make_unique<ListFile>();
  ListFile& file = *locked;
  // Standard input's document goes to the file named "-".
  if (Error e = ListFile::Lock(path, from_stdin, &file); !e.ok()) return e;
  const std::string* content = &as_read;
  std::string changed;
  // The new text is made while the list is compared with what was read:
  // it is only given up when another run changed the list.
  std::unique_ptr<yaml::BlockSource> text = MarshalYAMLInBlocks(*root2);
  if (!from_stdin) {
    bool same = false;
    if (Error e = file.ReadUnlessSame(as_read, &changed, &same); !e.ok()) return e;
    if (!same) {
      // Another run changed the file meanwhile: start from what it holds now.
      text.reset();
      content = &changed;
      *root2 = Root();
      bool moved = false;
      if (Error e = ParseAndMove(path, changed, root2, &moved, &ignored); !e.ok() || !moved) {
        return e;
      }
      text = MarshalYAMLInBlocks(*root2);
    }
  }
  if (Error e = KeepIgnoredContent(path, ignored, *content); !e.ok()) return e;
  Log("refreshing " + EscapeControls(path));
  return rewrite->Start(std::move(locked), std::move(text), WhenBusy::kSkip);
}

// What the loading of a target has to say, said once its rewrite is done,
// in the order of a run that waits for it: a text that stood twice in one
// of its lists, then the zones its timestamps name that did not resolve.
struct TargetNotes {
  const Target* target = nullptr;
  std::optional<UnresolvedZones> zones;
  bool repeated = false;
  Merger::SecondVersion second;

  // Starts the notes of `t`, collecting the zones of its reading.
  void Begin(const Target& t) {
    target = &t;
    repeated = false;
    zones.emplace();
  }
  // Logs them, with `notes`, and ends them.
  void Say(bool notes) {
    if (target == nullptr) return;
    if (notes && repeated) LogSecondVersion(target->path(), second);
    if (notes) LogUnresolvedZones(target->path(), *zones);
    zones.reset();
    target = nullptr;
  }
};

// Merges a target's document into the merged one, noting in *notes a text
// that stood twice in one of its lists, the second version hidden.
void MergeNoting(Root&& root2, Merger& merged, TargetNotes* notes) {
  merged.MergeIn(std::move(root2));
  notes->repeated = merged.TakeSecondVersion(&notes->second);
}

// Reads, refreshes and merges one target into the merged document, noting
// in *notes what is to be said about it. A rewrite of a named list may
// still be under way on *rewrite when it returns; a directory entry's is
// done, so that one removed before its rename is skipped as one removed
// before its reading.
Error LoadTarget(bool dry, const Target& target, Merger& merged, RewriteOnThread* rewrite,
                 TargetNotes* notes) {
  std::string content;
  bool gone = false;
  {
    Step step("reading", target.path());
    if (Error e = target.Read(&content, &gone); !e.ok()) return e;
  }
  if (gone) return Error();  // a directory entry removed since the listing
  Root root2;
  bool moved = false;
  IgnoredKeys ignored;
  if (dry && CanGiveBack(target, content)) {
    if (Error e = ParseGivingBack(target, std::move(content), &root2, &ignored, &gone);
        !e.ok() || gone) {
      return e;
    }
    MergeNoting(std::move(root2), merged, notes);
    return Error();
  }
  if (Error e = ParseAndMove(target.path(), content, &root2, &moved, &ignored); !e.ok()) {
    return e;
  }
  if (!dry && moved) {
    Error e = RefreshLocked(target, content, &root2, std::move(ignored), rewrite);
    if (e.ok() && target.entry()) e = rewrite->Finish();
    if (!e.ok()) {
      // An entry removed between its reading and its rename is skipped, as
      // one removed before the reading.
      if (e.Is(ENOENT) && EntryGone(target)) return Error();
      return e;
    }
  }
  // The bytes are done with: free them before the merge builds its index.
  std::string().swap(content);
  MergeNoting(std::move(root2), merged, notes);
  return Error();
}

// Keeps the display's text while a rewrite is under way, to be shown once
// it is done: a failed rewrite shows nothing.
class HeldOutput final : public Output {
 public:
  explicit HeldOutput(const Output& shown) : discards_(shown.Discards()) {}
  Error Write(std::string_view data) override {
    blocks_.emplace_back(data);
    return Error();
  }
  bool Discards() const override { return discards_; }
  // Hands what it keeps to `sink`, as far as it takes it.
  void Show(OutputSink& sink) {
    for (const std::string& block : blocks_) {
      if (!sink.Take(block)) break;
    }
    blocks_.clear();
  }

 private:
  const bool discards_;
  std::vector<std::string> blocks_;
};

bool AllEmpty(const std::vector<std::string>& tags) {
  for (const std::string& tag : tags) {
    if (!tag.empty()) return false;
  }
  return true;
}

const std::vector<Todo>* PickList(const Root& root, std::string_view rootDisplay) {
  if (rootDisplay == "todo") return &root.todo;
  if (rootDisplay == "scheduled") return &root.scheduled;
  if (rootDisplay == "done") return &root.done;
  return nullptr;
}

bool FailsNoTag(const Todo& todo, const std::vector<std::string>& tags) {
  for (const std::string& tag : tags) {
    std::string_view want = tag;
    while (!want.empty() && want.front() == '-') want.remove_prefix(1);
    const bool has = todo.tags.find(want) != std::string::npos;
    const bool positive = tag.empty() || tag.front() != '-';
    if (has != positive) return false;
  }
  return true;
}

// Writes the picked list as YAML to `sink`, filtered by tags and search.
// Every item passes the empty tag, the default, so then the list is written
// without a copy.
void WriteFiltered(const std::vector<Todo>& list, const std::vector<std::string>& tags,
                   std::string_view search, yaml::Sink& sink) {
  const bool by_tags = !AllEmpty(tags);
  if (!by_tags && search.empty()) return WriteTodoList(list, sink);
  std::vector<Todo> selection = by_tags ? FilterByTags(list, tags) : list;
  if (!search.empty()) selection = FilterBySearch(selection, search);
  WriteTodoList(selection, sink);
}

// Writes the display of `merged` to `sink`.
void WriteDisplay(Root& merged, const std::vector<std::string>& tags, std::string_view search,
                  std::string_view rootDisplay, yaml::Sink& sink) {
  const std::vector<Todo>* picked = PickList(merged, rootDisplay);
  if (picked != nullptr) {
    WriteFiltered(*picked, tags, search, sink);
  } else {
    merged.MarshalYAML(sink);
  }
  sink.Take("\n");
}

}  // namespace

std::vector<Todo> FilterByTags(const std::vector<Todo>& list,
                               const std::vector<std::string>& tags) {
  std::vector<Todo> kept;
  for (const Todo& todo : list) {
    if (FailsNoTag(todo, tags)) kept.push_back(todo);
  }
  return kept;
}

std::vector<Todo> FilterBySearch(const std::vector<Todo>& list, std::string_view search) {
  const std::string needle = LowerCase(search);
  std::vector<Todo> kept;
  std::string printed;
  for (const Todo& todo : list) {
    printed.clear();
    AppendPrintedForm(todo, &printed);
    if (LowerCase(printed).find(needle) != std::string::npos) kept.push_back(todo);
  }
  return kept;
}

Error dump(bool dry, Output& writer, const std::vector<std::string>& filepaths,
           const std::vector<std::string>& tags, std::string_view search,
           std::string_view rootDisplay, bool fromDirectory) {
  std::vector<Target> targets;
  targets.reserve(filepaths.size());
  for (const std::string& path : filepaths) {
    targets.push_back(fromDirectory ? Target(path, Target::Kind::kEntry) : Target::Named(path));
  }
  return dump(dry, writer, targets, tags, search, rootDisplay);
}

Error dump(bool dry, Output& writer, const std::vector<Target>& targets,
           const std::vector<std::string>& tags, std::string_view search,
           std::string_view rootDisplay) {
  auto merged = std::make_unique<Root>();
  const bool notes = !writer.Discards();
  // The rewrite of the last target may still be under way when its items
  // are merged: the display is then made meanwhile and shown once it is
  // done. Every other ends before the next target is read.
  RewriteOnThread rewrite;
  TargetNotes said;
  {
    Merger merger(merged.get());
    for (const Target& target : targets) {
      said.Begin(target);
      if (Error e = LoadTarget(dry, target, merger, &rewrite, &said); !e.ok()) return e;
      if (&target != &targets.back()) {
        if (Error e = rewrite.Finish(); !e.ok()) return e;
        said.Say(notes);
      }
    }
  }
  // Every item came through its target's move a moment ago, so each
  // schedule is tested once: what stayed in scheduled was not due, and the
  // merged document needs no move of its own. Its text goes out in blocks
  // as it is written, never whole in memory, unless a rewrite is under way.
  OutputSink sink(writer);
  if (rewrite.started()) {
    HeldOutput held(writer);
    OutputSink held_sink(held);
    WriteDisplay(*merged, tags, search, rootDisplay, held_sink);
    if (Error e = rewrite.Finish(); !e.ok()) return e;
    said.Say(notes);
    held.Show(sink);
  } else {
    said.Say(notes);
    WriteDisplay(*merged, tags, search, rootDisplay, sink);
  }
  // The program ends right after, where freeing a large document would take
  // a few percent of the run.
  if (sink.error().ok() && ThisRun().LeaveToExit(merged.get())) (void)merged.release();
  return sink.error();
}

}  // namespace lorvex::cli

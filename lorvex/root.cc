#include "lorvex/root.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>

#include "lorvex/hints.h"
#include "lorvex/huge_pages.h"
#include "lorvex/item_events.h"
#include "lorvex/own_layout_read.h"
#include "lorvex/yaml_read.h"

namespace lorvex {
namespace {

constexpr std::string_view kRootType = "a list file (a mapping with todo, scheduled and done)";
// A bare list is the first file many write: say how to make it one.
constexpr std::string_view kRootTypeForList =
    "a list file (a mapping with todo, scheduled and done): put a line \"todo:\" above the "
    "items";

void SetFlags(std::vector<Todo>& list, bool on) {
  for (Todo& t : list) t.writeTS = on;
}

}  // namespace

bool Root::Equals(const Root& other) const {
  return equalTodoSlices(todo, other.todo) && equalTodoSlices(scheduled, other.scheduled) &&
         equalTodoSlices(done, other.done);
}

void Root::MergeIn(const Root& root2) {
  // A document merged into itself sees each list as it was when its pair's
  // turn began: every candidate is found, nothing is added.
  if (&root2 == this) return;
  Merger(this).MergeIn(root2);
}

namespace {

// How many items ahead of the one being merged its place in the index is
// loaded.
constexpr size_t kLookAhead = 8;

// The index keys of the texts of `list`, computed ahead so that each
// lookup's place can be loaded in advance.
std::vector<uint32_t> HashesOf(const ListIndex<>& index, const std::vector<Todo>& list) {
  std::vector<uint32_t> hashes;
  hashes.reserve(list.size());
  for (const Todo& t : list) hashes.push_back(index.HashOf(t.todo));
  return hashes;
}

}  // namespace

Merger::Merger(Root* into) : todo_(&into->todo), scheduled_(&into->scheduled), done_(&into->done) {}

void Merger::NoteRepeat(const ListIndex<>& index, const Todo& candidate, uint32_t hash, size_t from,
                        const char* name) {
  if (repeated_) return;
  const std::vector<Todo>& list = index.list();
  const size_t pos = index.Find(candidate.todo, hash);
  if (pos < from || pos >= list.size() || list[pos].Equals(candidate)) return;
  repeated_ = true;
  second_ = SecondVersion{candidate.todo.str(), name};
}

bool Merger::TakeSecondVersion(SecondVersion* out) {
  if (!repeated_) return false;
  repeated_ = false;
  *out = std::move(second_);
  return true;
}

template <typename List>
void Merger::MergeList(ListIndex<>& index, List&& incoming, const char* name) {
  std::vector<Todo>& list = index.list();
  if constexpr (std::is_rvalue_reference_v<List&&>) {
    if (list.empty()) {
      TakeWhole(index, std::forward<List>(incoming), name);
      return;
    }
  }
  const size_t from = list.size();
  // Grow geometrically: many small documents must not reallocate the list
  // at every call.
  if (list.capacity() < list.size() + incoming.size()) {
    list.reserve(std::max(list.size() + incoming.size(), 2 * list.capacity()));
    AdviseHugePages(list.data(), list.capacity() * sizeof(Todo));
  }
  index.Reserve(incoming.size());
  const std::vector<uint32_t> hashes = HashesOf(index, incoming);
  for (size_t i = 0; i < incoming.size(); ++i) {
    auto& candidate = incoming[i];
    const uint32_t hash = hashes[i];
    if (i + kLookAhead < hashes.size()) index.Prefetch(hashes[i + kLookAhead]);
    if (index.Contains(candidate.todo, hash)) {
      NoteRepeat(index, candidate, hash, from, name);
      continue;
    }
    if constexpr (std::is_rvalue_reference_v<List&&>) {
      list.push_back(std::move(candidate));
    } else {
      list.push_back(candidate);
    }
    index.Add(list.size() - 1, hash);
  }
}

// Into an empty list the incoming one is taken whole, storage and all, and
// only its repeated texts are squeezed out: the same result as appending
// item by item, without a second list's worth of memory.
void Merger::TakeWhole(ListIndex<>& index, std::vector<Todo>&& incoming, const char* name) {
  std::vector<Todo>& list = index.list();
  list = std::move(incoming);
  index.Reserve(list.size());
  const std::vector<uint32_t> hashes = HashesOf(index, list);
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i + kLookAhead < hashes.size()) index.Prefetch(hashes[i + kLookAhead]);
    // Moved first and given up when its text is indexed already: repeated
    // texts are rare, and so each item is probed for once.
    if (kept != i) list[kept] = std::move(list[i]);
    if (index.AddIfAbsent(kept, hashes[i])) {
      ++kept;
    } else {
      NoteRepeat(index, list[kept], hashes[i], 0, name);
    }
  }
  list.resize(kept);
}

void Merger::MergeIn(const Root& root2) {
  MergeList(todo_, root2.todo, "todo");
  MergeList(scheduled_, root2.scheduled, "scheduled");
  MergeList(done_, root2.done, "done");
}

void Merger::MergeIn(Root&& root2) {
  MergeList(todo_, std::move(root2.todo), "todo");
  MergeList(scheduled_, std::move(root2.scheduled), "scheduled");
  MergeList(done_, std::move(root2.done), "done");
}

void Root::MoveScheduledToTodo() {
  for (size_t i = scheduled.size(); i-- > 0;) {
    if (!scheduled[i].Triggered()) continue;
    todo.push_back(std::move(scheduled[i]));
    if (i + 1 != scheduled.size()) scheduled[i] = std::move(scheduled.back());
    scheduled.pop_back();
  }
}

void Root::MoveTodoToScheduled() {
  // Walk from the last position as the order requires, then close the holes
  // in one pass so that the walk stays linear.
  std::vector<bool> moved(todo.size(), false);
  bool any = false;
  for (size_t i = todo.size(); i-- > 0;) {
    if (todo[i].schedule.empty() || todo[i].Triggered()) continue;
    scheduled.push_back(std::move(todo[i]));
    moved[i] = true;
    any = true;
  }
  if (!any) return;
  size_t out = 0;
  for (size_t i = 0; i < todo.size(); ++i) {
    if (moved[i]) continue;
    if (out != i) todo[out] = std::move(todo[i]);
    ++out;
  }
  todo.resize(out);
}

void Root::AutoMove() {
  MoveScheduledToTodo();
  MoveTodoToScheduled();
}

namespace {

void SetWriteFlags(Root& root) {
  SetFlags(root.todo, false);
  SetFlags(root.scheduled, true);
  SetFlags(root.done, true);
}

void WriteDocument(const Root& root, yaml::Writer& w) {
  w.BeginMapping();
  w.Key("todo");
  MarshalTodoList(root.todo, w);
  w.Key("scheduled");
  MarshalTodoList(root.scheduled, w);
  w.Key("done");
  MarshalTodoList(root.done, w);
  w.EndMapping();
}

}  // namespace

std::string Root::MarshalYAML() {
  SetWriteFlags(*this);
  return MarshalAlt(*this);
}

void Root::MarshalYAML(yaml::Sink& sink) {
  SetWriteFlags(*this);
  MarshalAlt(*this, sink);
}

std::string MarshalAlt(const Root& root) {
  yaml::Writer w;
  w.Reserve(WrittenSizeHint(root.todo) + WrittenSizeHint(root.scheduled) +
            WrittenSizeHint(root.done) + 64);
  WriteDocument(root, w);
  return w.TakeOutput();
}

void MarshalAlt(const Root& root, yaml::Sink& sink) {
  yaml::Writer w(sink);
  WriteDocument(root, w);
  w.Finish();
}

namespace {

// Decodes the entries of the document's mapping as the reader hands them
// over, the items of its lists one by one. After the first error that stops
// the reading, the rest is only dropped.
class RootSink final : public yaml::StreamSink {
 public:
  RootSink(Root* root, size_t expected_items) : root_(root), expected_(expected_items) {}

  bool StreamList(const yaml::Node& key) override {
    // A list given twice takes the later value.
    list_ = ListOf(key);
    if (list_ != nullptr) {
      list_->clear();
      // Room for all the items still expected, so that the list is not
      // moved as it grows; what the later lists take stays untouched
      // address space.
      list_->reserve(expected_ > items_ ? expected_ - items_ : 0);
    }
    return true;  // the items of other keys are dropped as they come
  }
  void Item(yaml::Node& item) override {
    if (list_ == nullptr || !err_.ok()) return;
    ++items_;
    list_->emplace_back();
    err_ = UnmarshalTodo(item, &list_->back(), d_);
  }
  void Entry(yaml::Node& key, yaml::Node& value, bool streamed) override {
    list_ = nullptr;
    if (!err_.ok()) return;
    std::vector<Todo>* list = ListOf(key);
    if (list == nullptr) {
      d_.IgnoreKey(key, value);
    } else if (!streamed) {
      err_ = UnmarshalTodoList(value, list, d_);
    }
  }
  void Restart() override {
    *root_ = Root();
    list_ = nullptr;
    items_ = 0;
    d_ = Decoder();
    err_ = Error();
  }

  // The error that stopped the decoding, else the type errors.
  Error Finish() const { return err_.ok() ? d_.Finish() : err_; }
  IgnoredKeys TakeIgnoredKeys() { return d_.TakeIgnoredKeys(); }

 private:
  std::vector<Todo>* ListOf(const yaml::Node& key) const {
    if (key.kind != yaml::Kind::kScalar) return nullptr;
    switch (RootKeyOf(key.value)) {
      case RootKey::kTodo:
        return &root_->todo;
      case RootKey::kScheduled:
        return &root_->scheduled;
      case RootKey::kDone:
        return &root_->done;
      case RootKey::kNone:
        return nullptr;
    }
    return nullptr;
  }

  Root* root_;
  const size_t expected_;
  size_t items_ = 0;  // streamed so far, in all lists
  std::vector<Todo>* list_ = nullptr;
  Decoder d_;
  Error err_;
};

}  // namespace

namespace {

// Empties what a reading fills.
void ClearReading(Root* root, IgnoredKeys* ignored) {
  *root = Root();
  if (ignored != nullptr) ignored->clear();
}

}  // namespace

Error ParseRoot(std::string_view bytes, Root* root, IgnoredKeys* ignored) {
  ClearReading(root, ignored);
  const size_t expected = CountItemLines(bytes);
  const DocumentLists lists{&root->todo, &root->scheduled, &root->done};
  if (ReadOwnLayout(bytes, lists, expected)) return Error();
  ClearReading(root, ignored);
  if (DecodeListDocumentEvents(bytes, lists, expected, ignored)) return Error();
  return ParseRootByTree(bytes, root, ignored, expected);
}

Error ParseRootReleasing(std::string bytes, Root* root, IgnoredKeys* ignored, bool* needs_bytes) {
  return ParseRootReleasing(std::move(bytes), PageRelease(), kReleaseFrom, root, ignored,
                            needs_bytes);
}

Error ParseRootReleasing(std::string bytes, const ByteRelease& how, size_t from, Root* root,
                         IgnoredKeys* ignored, bool* needs_bytes) {
  *needs_bytes = false;
  if (bytes.size() < from) return ParseRoot(bytes, root, ignored);
  ClearReading(root, ignored);
  const size_t expected = CountItemLines(bytes);
  const DocumentLists lists{&root->todo, &root->scheduled, &root->done};
  ReleasableBytes releasable{bytes.data(), bytes.size(), how};
  if (ReadOwnLayout(&releasable, lists, expected)) return Error();
  ClearReading(root, ignored);
  // Behind what was read past, the events' reading finds nothing.
  if (!releasable.released && DecodeListDocumentEvents(&releasable, lists, expected, ignored)) {
    return Error();
  }
  if (!releasable.released) return ParseRootByTree(bytes, root, ignored, expected);
  ClearReading(root, ignored);
  *needs_bytes = true;
  return Error();
}

// The entries of the mapping are decoded as they are read, so that the tree
// never holds more than one item.
Error ParseRootByTree(std::string_view bytes, Root* root, IgnoredKeys* ignored,
                      size_t expected_items) {
  *root = Root();
  if (ignored != nullptr) ignored->clear();
  RootSink sink(root, expected_items);
  yaml::Node node;
  bool empty = false;
  if (Error e = yaml::ParseStreaming(bytes, yaml::Stream::kMappingEntries, sink, &node, &empty);
      !e.ok()) {
    return WithConflictMarkersHint(WithTabHint(e, bytes), bytes);
  }
  if (empty || node.IsNull()) return Error();
  if (node.kind != yaml::Kind::kMapping) {
    Decoder d;
    d.TypeError(node, node.kind == yaml::Kind::kSequence ? kRootTypeForList : kRootType);
    return WithConflictMarkersHint(d.Finish(), bytes);
  }
  if (Error e = sink.Finish(); !e.ok()) return WithConflictMarkersHint(e, bytes);
  if (ignored != nullptr) *ignored = sink.TakeIgnoredKeys();
  return Error();
}

}  // namespace lorvex

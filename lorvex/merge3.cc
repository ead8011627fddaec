#include "lorvex/merge3.h"

#include <pthread.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "lorvex/list_index.h"
#include "lorvex/work_stack.h"

namespace lorvex {
namespace {

constexpr size_t kLists = 3;
constexpr uint8_t kTodo = 0;
constexpr uint8_t kScheduled = 1;
constexpr uint8_t kDone = 2;
constexpr uint8_t kAbsent = 3;
constexpr std::array<const char*, kLists> kListNames = {"todo", "scheduled", "done"};

// One item as the three documents hold it: the same text, the same
// occurrence of it. A side that lacks it has no item and the list kAbsent.
struct Slot {
  const Todo* base = nullptr;
  Todo* ours = nullptr;
  Todo* theirs = nullptr;
  uint8_t baseList = kAbsent;
  uint8_t oursList = kAbsent;
  uint8_t theirsList = kAbsent;
};

// What the result holds of one slot: the merged item, or ours' version of a
// conflict, and theirs' version of a conflict.
struct Copy {
  Todo* item = nullptr;
  uint8_t list = kAbsent;
  bool theirs = false;  // carries a change of theirs
};
struct Outcome {
  Copy first;
  Copy second;
};

enum class Side { kBase, kOurs, kTheirs };

// What one merge of lists is: of a document's lists, or of one item's
// subtasks (`parent` then names the item for the messages), with or
// without a base.
struct Context {
  bool noBase = false;
  std::string parent;  // "subtasks of "renovate" (todo)"; empty for a document
};

// The notes of a merge and of the merges of subtasks within it.
struct Notes {
  std::vector<Conflict>* nested;  // conflicts in subtasks, for the enclosing item
  std::vector<Rename>* renames;
  std::vector<NotTaken>* notTaken;
};

Merge3Result MergeLists(const Root& base, Root& ours, Root& theirs, const Context& ctx);

std::string ListName(const Context& ctx, uint8_t list) {
  return ctx.parent.empty() ? kListNames[list] : ctx.parent;
}

// The slot of each text's first occurrence: a flat open-addressing table of
// slot numbers keyed by the texts' hashes, at most half full, so that a
// lookup touches one or two cache lines and no node.
class FirstSlots {
 public:
  static constexpr uint32_t kNone = ~uint32_t{0};

  explicit FirstSlots(size_t texts) {
    size_t capacity = 16;
    while (capacity < texts * 2) capacity *= 2;
    table_.assign(capacity, Entry{0, kNone});
  }

  // The slot of `text`; when it has none, `fresh` becomes its slot and
  // kNone is returned. `textOf` gives the text of a slot.
  template <typename TextOf>
  uint32_t FindOrAdd(std::string_view text, uint32_t fresh, TextOf textOf) {
    if ((used_ + 1) * 2 > table_.size()) Rehash(table_.size() * 2);
    const uint32_t hash = HashOf(text);
    size_t i = hash & mask();
    for (; table_[i].slot != kNone; i = (i + 1) & mask()) {
      if (table_[i].hash == hash && textOf(table_[i].slot) == text) return table_[i].slot;
    }
    table_[i] = Entry{hash, fresh};
    ++used_;
    return kNone;
  }

 private:
  struct Entry {
    uint32_t hash;
    uint32_t slot;
  };

  static uint32_t HashOf(std::string_view text) {
    const uint64_t h = TextHash()(text);
    return static_cast<uint32_t>(h ^ (h >> 32));
  }
  size_t mask() const { return table_.size() - 1; }

  void Rehash(size_t capacity) {
    std::vector<Entry> old = std::move(table_);
    table_.assign(capacity, Entry{0, kNone});
    for (const Entry& e : old) {
      if (e.slot == kNone) continue;
      size_t i = e.hash & mask();
      while (table_[i].slot != kNone) i = (i + 1) & mask();
      table_[i] = e;
    }
  }

  std::vector<Entry> table_;  // a power of two in size
  size_t used_ = 0;
};

// An item of a document by its position in document order (todo, then
// scheduled, then done).
class Cursor {
 public:
  Cursor(const Root& doc, size_t position) : lists_{&doc.todo, &doc.scheduled, &doc.done} {
    at_ = position;
    Settle();
  }
  // nullptr past the last item.
  const Todo* Get() const { return list_ < kLists ? &(*lists_[list_])[at_] : nullptr; }
  size_t list() const { return list_; }
  void Next() {
    ++at_;
    Settle();
  }

 private:
  void Settle() {
    while (list_ < kLists && at_ >= lists_[list_]->size()) {
      at_ -= lists_[list_]->size();
      ++list_;
    }
  }

  std::array<const std::vector<Todo>*, kLists> lists_;
  size_t list_ = 0;
  size_t at_ = 0;
};

// The items the three documents hold with the same texts from their start,
// in document order, whichever list each stands in, and of each whether
// ours and theirs hold it alike (in the same list, Equals): most of a
// merge of two sides that each added a few items to a long list. Large
// documents are compared on a few threads at once, in ranges; a range
// past the first difference is compared for nothing.
struct SharedStart {
  size_t items = 0;
  std::vector<uint8_t> alike;  // by position
};

// Below this many items the documents are compared on the calling thread.
constexpr size_t kSharedStartThreadsFrom = size_t{1} << 15;
constexpr size_t kSharedStartThreads = 4;

struct SharedRange {
  const Root* base;
  const Root* ours;
  const Root* theirs;
  size_t begin;
  size_t end;
  uint8_t* alike;
  size_t differs = 0;  // the first position in the range where the texts differ, else end

  void Compare() {
    Cursor b(*base, begin);
    Cursor o(*ours, begin);
    Cursor t(*theirs, begin);
    for (size_t i = begin; i < end; ++i, b.Next(), o.Next(), t.Next()) {
      const Todo* x = b.Get();
      const Todo* y = o.Get();
      const Todo* z = t.Get();
      if (x->todo != y->todo || x->todo != z->todo) {
        differs = i;
        return;
      }
      alike[i] = o.list() == t.list() && y->Equals(*z);
    }
    differs = end;
  }

  static void* Run(void* self) {
    static_cast<SharedRange*>(self)->Compare();
    return nullptr;
  }
};

SharedStart CompareStarts(const Root& base, const Root& ours, const Root& theirs) {
  auto items = [](const Root& d) { return d.todo.size() + d.scheduled.size() + d.done.size(); };
  const size_t n = std::min({items(base), items(ours), items(theirs)});
  SharedStart shared;
  shared.alike.resize(n);
  const size_t count = n < kSharedStartThreadsFrom ? 1 : kSharedStartThreads;
  std::vector<SharedRange> ranges;
  ranges.reserve(count);
  for (size_t r = 0; r < count; ++r) {
    ranges.push_back(SharedRange{&base, &ours, &theirs, n * r / count, n * (r + 1) / count,
                                 shared.alike.data()});
  }
  // The comparison of items recurses into their subtasks: the threads get
  // the work's stack.
  std::vector<pthread_t> threads;
  size_t started = 1;
  for (; started < count; ++started) {
    pthread_t thread;
    if (!StartHelperThread(&SharedRange::Run, &ranges[started], &thread)) break;
    threads.push_back(thread);
  }
  ranges[0].Compare();
  for (size_t r = started; r < count; ++r) ranges[r].Compare();  // no thread could be had
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  shared.items = n;
  for (const SharedRange& r : ranges) {
    if (r.differs < r.end) {
      shared.items = r.differs;
      break;
    }
  }
  shared.alike.resize(shared.items);
  return shared;
}

// The slots of the three documents, and each side's lists as slot numbers.
//
// The items where the three documents agree from their start, text for
// text in document order, pair by position: they hold the same number of
// occurrences of each text on every side, so the occurrences after them
// pair as they would counted from the start, and only those go through the
// table. Two sides that each added items to a long common list so hash
// what they added, not the list.
class Pairing {
 public:
  // `common`: how many items the three documents hold with the same texts
  // from their start (SharedStart).
  Pairing(const Root& base, Root& ours, Root& theirs, size_t common)
      : common_(common), first_(Items(base) + Items(ours) + Items(theirs) - 3 * common_) {
    const size_t items = Items(base) + Items(ours) + Items(theirs) - 2 * common_;
    slots_.reserve(items);
    texts_.reserve(items - common_);
    slots_.resize(common_);
    Add(base, Side::kBase);
    Add(ours, Side::kOurs);
    Add(theirs, Side::kTheirs);
  }

  std::vector<Slot>& slots() { return slots_; }
  std::array<std::vector<uint32_t>, kLists>& ListsOf(Side side) {
    return side == Side::kBase ? base_ : side == Side::kOurs ? ours_ : theirs_;
  }

 private:
  static size_t Items(const Root& doc) {
    return doc.todo.size() + doc.scheduled.size() + doc.done.size();
  }

  // Pairs every item of `doc` with a slot, occurrence by occurrence.
  template <typename Doc>
  void Add(Doc& doc, Side side) {
    std::fill(seen_.begin(), seen_.end(), 0);
    auto& lists = ListsOf(side);
    const std::array all = {&doc.todo, &doc.scheduled, &doc.done};
    uint32_t position = 0;
    for (size_t l = 0; l < kLists; ++l) {
      lists[l].reserve(all[l]->size());
      for (auto& item : *all[l]) {
        const uint32_t s = position < common_ ? position : SlotOf(item.todo);
        ++position;
        Place(slots_[s], side, &item, static_cast<uint8_t>(l));
        lists[l].push_back(s);
      }
    }
  }

  uint32_t SlotOf(std::string_view text) {
    const uint32_t fresh = static_cast<uint32_t>(slots_.size());
    const uint32_t first =
        first_.FindOrAdd(text, fresh, [this](uint32_t s) { return texts_[s - common_]; });
    if (first == FirstSlots::kNone) {
      slots_.emplace_back();
      texts_.push_back(text);
      seen_.push_back(1);
      return fresh;
    }
    const uint32_t occurrence = seen_[first - common_]++;
    if (occurrence == 0) return first;
    const uint64_t key = (uint64_t{first} << 32) | occurrence;
    auto [later, added] = later_.try_emplace(key, fresh);
    if (added) {
      slots_.emplace_back();
      texts_.push_back(text);
      seen_.push_back(0);  // never the first occurrence of a text
    }
    return later->second;
  }

  static void Place(Slot& slot, Side /*side*/, const Todo* item, uint8_t list) {
    slot.base = item;
    slot.baseList = list;
  }
  static void Place(Slot& slot, Side side, Todo* item, uint8_t list) {
    if (side == Side::kOurs) {
      slot.ours = item;
      slot.oursList = list;
    } else {
      slot.theirs = item;
      slot.theirsList = list;
    }
  }

  // The items paired by position: slots 0 to common_ - 1.
  size_t common_;
  // The slot of each text's first occurrence after those; the later
  // occurrences by the first one's slot and their number (repeated texts
  // are rare).
  FirstSlots first_;
  std::unordered_map<uint64_t, uint32_t> later_;
  // By slot, from slot common_ on: its text, and for a first slot the
  // occurrences of its text met in this document.
  std::vector<std::string_view> texts_;
  std::vector<uint32_t> seen_;
  std::vector<Slot> slots_;
  std::array<std::vector<uint32_t>, kLists> base_, ours_, theirs_;
};

bool SameFields(const Todo& a, const Todo& b) {
  return a.details == b.details && a.schedule == b.schedule && a.tags == b.tags &&
         equalTodoSlices(a.subtasks, b.subtasks);
}

// The value of one field: the side that changed it, or the common one;
// *conflict when both changed it differently.
template <typename T, typename Eq>
const T& PickField(const T* base, const T& ours, const T& theirs, Eq eq, bool* conflict) {
  *conflict = false;
  if (eq(ours, theirs)) return ours;
  if (base != nullptr && eq(ours, *base)) return theirs;
  if (base != nullptr && eq(theirs, *base)) return ours;
  *conflict = true;
  return ours;
}

bool EqualText(const Text& a, const Text& b) { return a == b; }
bool EqualList(const std::vector<Todo>& a, const std::vector<Todo>& b) {
  return equalTodoSlices(a, b);
}
bool EqualByte(const uint8_t& a, const uint8_t& b) { return a == b; }

// Whether `mover` differs from `base` only by a move between todo and
// scheduled (and the timestamp that goes with it), as a refresh or an edit
// moves an item by its schedule.
bool OnlyMovedBySchedule(const Todo& base, uint8_t baseList, const Todo& mover, uint8_t moverList) {
  return baseList != moverList && baseList != kDone && moverList != kDone &&
         mover.todo == base.todo && SameFields(base, mover);
}

// The merge of one item present in ours and theirs, and perhaps in base.
class ItemMerge {
 public:
  ItemMerge(const Slot& slot, const Context& ctx, std::deque<Todo>* built, Notes notes)
      : slot_(slot), ctx_(ctx), built_(built), notes_(notes) {}

  Outcome Run(std::vector<ConflictKind>* kinds) {
    const Todo& o = *slot_.ours;
    const Todo& t = *slot_.theirs;
    if (slot_.oursList == slot_.theirsList && o.Equals(t)) {
      return One(slot_.ours, slot_.oursList, false);
    }
    if (slot_.base != nullptr) {
      if (slot_.baseList == slot_.oursList && slot_.base->Equals(o)) {
        return One(slot_.theirs, slot_.theirsList, true);
      }
      if (slot_.baseList == slot_.theirsList && slot_.base->Equals(t)) {
        return One(slot_.ours, slot_.oursList, false);
      }
    }
    return ByField(kinds);
  }

 private:
  static Outcome One(Todo* item, uint8_t list, bool theirs) {
    return Outcome{Copy{item, list, theirs}, Copy{}};
  }

  Outcome ByField(std::vector<ConflictKind>* kinds) {
    const Todo* b = slot_.base;
    const Todo& o = *slot_.ours;
    const Todo& t = *slot_.theirs;
    Todo merged;
    bool text, details, schedule, tags, subtasks, list;
    // A rename (rare: case or spacing, see Merge3) comes from its side.
    merged.todo = PickField(b ? &b->todo : nullptr, o.todo, t.todo, EqualText, &text);
    merged.writeTS = o.writeTS;
    merged.details =
        PickField(b ? &b->details : nullptr, o.details, t.details, EqualText, &details);
    merged.schedule =
        PickField(b ? &b->schedule : nullptr, o.schedule, t.schedule, EqualText, &schedule);
    merged.tags = PickField(b ? &b->tags : nullptr, o.tags, t.tags, EqualText, &tags);
    merged.subtasks =
        PickField(b ? &b->subtasks : nullptr, o.subtasks, t.subtasks, EqualList, &subtasks);
    uint8_t mergedList = PickField(b ? &slot_.baseList : nullptr, slot_.oursList, slot_.theirsList,
                                   EqualByte, &list);
    merged.ts = MergedTS();
    if (subtasks) {
      MergeSubtasks(&merged);
      subtasks = false;
    }
    if (b != nullptr) Postponed(&merged, &mergedList);
    if (list && ctx_.noBase) list = !ByLaterTS(&mergedList);
    if (details) kinds->push_back(ConflictKind::kDetails);
    if (schedule) kinds->push_back(ConflictKind::kSchedule);
    if (tags) kinds->push_back(ConflictKind::kTags);
    if (list) kinds->push_back(ConflictKind::kList);
    if (kinds->empty()) {
      built_->push_back(std::move(merged));
      return One(&built_->back(), mergedList, true);
    }
    // Both versions keep what merged by itself and differ in the rest.
    Todo mine = merged;
    built_->push_back(std::move(merged));
    Todo& theirsCopy = built_->back();
    if (details) theirsCopy.details = t.details;
    if (schedule) theirsCopy.schedule = t.schedule;
    if (tags) theirsCopy.tags = t.tags;
    theirsCopy.writeTS = t.writeTS;
    // A timestamp belongs to the list it was written in (todo items have
    // none): versions in different lists keep their own.
    if (list) {
      mine.ts = o.ts;
      theirsCopy.ts = t.ts;
    }
    built_->push_back(std::move(mine));
    return Outcome{Copy{&built_->back(), list ? slot_.oursList : mergedList, false},
                   Copy{&theirsCopy, list ? slot_.theirsList : mergedList, true}};
  }

  // Subtasks changed differently on both sides are merged as the items of
  // a list, and so on down; their conflicts keep both versions in the list.
  void MergeSubtasks(Todo* merged) {
    const Todo* b = slot_.base;
    Root base, ours, theirs;
    if (b != nullptr) base.todo = b->subtasks.list();
    ours.todo = slot_.ours->subtasks.list();
    theirs.todo = slot_.theirs->subtasks.list();
    Context inner{ctx_.noBase, "subtasks of \"" + merged->todo.str() + "\" (" +
                                   ListName(ctx_, slot_.oursList) + ")"};
    Merge3Result r = MergeLists(base, ours, theirs, inner);
    merged->subtasks = BoxedVector<Todo>(std::move(r.merged.todo));
    for (Conflict& c : r.conflicts) notes_.nested->push_back(std::move(c));
    for (Rename& n : r.renames) notes_.renames->push_back(std::move(n));
    for (NotTaken& n : r.notTaken) notes_.notTaken->push_back(std::move(n));
  }

  // A postponement wins over a move by the old schedule: when one side
  // changed the schedule and kept the list while the other only moved the
  // item between todo and scheduled, the new schedule decides the list,
  // counted from the timestamp of the side that set it.
  void Postponed(Todo* merged, uint8_t* mergedList) const {
    const Todo& b = *slot_.base;
    const Todo* setter = nullptr;
    if (OnlyMovedBySchedule(b, slot_.baseList, *slot_.theirs, slot_.theirsList) &&
        slot_.oursList == slot_.baseList && slot_.ours->schedule != b.schedule) {
      setter = slot_.ours;
    } else if (OnlyMovedBySchedule(b, slot_.baseList, *slot_.ours, slot_.oursList) &&
               slot_.theirsList == slot_.baseList && slot_.theirs->schedule != b.schedule) {
      setter = slot_.theirs;
    }
    if (setter == nullptr) return;
    merged->ts = setter->ts;
    *mergedList = merged->Triggered() ? kTodo : kScheduled;
  }

  // Without a base, the version with the later timestamp decides the list
  // (todo items have none, so a finished or scheduled version wins); the
  // other version is named. False when the timestamps are the same.
  bool ByLaterTS(uint8_t* mergedList) const {
    const TS o = slot_.ours->ts;
    const TS t = slot_.theirs->ts;
    if (o == t) return false;
    const bool oursLater = o > t;
    *mergedList = oursLater ? slot_.oursList : slot_.theirsList;
    notes_.notTaken->push_back(NotTaken{
        slot_.ours->todo.str(), ListName(ctx_, oursLater ? slot_.oursList : slot_.theirsList),
        ListName(ctx_, oursLater ? slot_.theirsList : slot_.oursList), oursLater});
    return true;
  }

  // The side that changed the timestamp; when both did, or there is no
  // base, the later one.
  TS MergedTS() const {
    const TS o = slot_.ours->ts;
    const TS t = slot_.theirs->ts;
    if (o == t) return o;
    if (slot_.base != nullptr && slot_.base->ts == o) return t;
    if (slot_.base != nullptr && slot_.base->ts == t) return o;
    return std::max(o, t);
  }

  const Slot& slot_;
  const Context& ctx_;
  std::deque<Todo>* built_;
  Notes notes_;
};

struct SlotConflict {
  uint32_t slot;
  Conflict conflict;
};

// Whether `side` changed the order of the items that stand in list `l`
// both in base and on that side.
bool Reordered(Pairing& pairing, Side side, size_t l) {
  const std::vector<Slot>& slots = pairing.slots();
  auto listOn = [&](const Slot& s) { return side == Side::kOurs ? s.oursList : s.theirsList; };
  const std::vector<uint32_t>& baseList = pairing.ListsOf(Side::kBase)[l];
  const std::vector<uint32_t>& sideList = pairing.ListsOf(side)[l];
  size_t j = 0;
  for (uint32_t s : baseList) {
    if (listOn(slots[s]) != l) continue;
    while (j < sideList.size() && slots[sideList[j]].baseList != l) ++j;
    if (j == sideList.size() || sideList[j] != s) return true;
    ++j;
  }
  return false;
}

}  // namespace

const char* ConflictField(ConflictKind kind) {
  switch (kind) {
    case ConflictKind::kDetails:
      return "details";
    case ConflictKind::kSchedule:
      return "schedule";
    case ConflictKind::kTags:
      return "tags";
    case ConflictKind::kList:
      return "list";
    case ConflictKind::kDeletedByOurs:
    case ConflictKind::kDeletedByTheirs:
      return "deleted";
  }
  return "";
}

std::string DescribeConflict(const Conflict& conflict) {
  std::string out = "\"" + conflict.text + "\" (" + conflict.list + "): ";
  switch (conflict.kind) {
    case ConflictKind::kList:
      return out + "moved to different lists on both sides, both versions kept";
    case ConflictKind::kDeletedByOurs:
      return out + "deleted on our side and changed on theirs, the changed item kept";
    case ConflictKind::kDeletedByTheirs:
      return out + "deleted on their side and changed on ours, the changed item kept";
    default:
      return out + ConflictField(conflict.kind) + " changed on both sides, both versions kept";
  }
}

namespace {

// The text as a person reads it: lower case, and runs of spaces and tabs
// as one space, none at either end.
std::string Folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  bool space = false;
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      cp = *p;  // a stray byte stands for itself
      n = 1;
    }
    p += n;
    left -= n;
    if (cp == ' ' || cp == '\t') {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t len = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  }
  return out;
}

// Pairs each item that one side renamed only in letter case or spacing,
// with every other field and its list as in base, with its base item,
// when the other side kept that item: the renamed item takes the place
// of the base item's missing version. Returns the renames, and rewrites
// the side's lists to name the paired slot.
std::vector<Rename> PairRenames(Pairing& pairing, const Context& ctx) {
  std::vector<Slot>& slots = pairing.slots();
  std::vector<Rename> renames;
  for (const Side side : {Side::kOurs, Side::kTheirs}) {
    const bool ours = side == Side::kOurs;
    auto item = [&](Slot& s) -> Todo*& { return ours ? s.ours : s.theirs; };
    auto listOf = [&](Slot& s) -> uint8_t& { return ours ? s.oursList : s.theirsList; };
    auto other = [&](Slot& s) { return ours ? s.theirs : s.ours; };
    // The items this side added, by their folded text.
    std::unordered_map<std::string, uint32_t> added;
    for (uint32_t s = 0; s < slots.size(); ++s) {
      Slot& slot = slots[s];
      if (slot.base == nullptr && item(slot) != nullptr && other(slot) == nullptr) {
        added.emplace(Folded(item(slot)->todo.view()), s);
      }
    }
    if (added.empty()) continue;
    std::vector<uint32_t> alias;
    for (uint32_t s = 0; s < slots.size(); ++s) {
      Slot& slot = slots[s];
      if (slot.base == nullptr || item(slot) != nullptr || other(slot) == nullptr) continue;
      const auto it = added.find(Folded(slot.base->todo.view()));
      if (it == added.end()) continue;
      Slot& renamed = slots[it->second];
      if (listOf(renamed) != slot.baseList || !SameFields(*slot.base, *item(renamed))) continue;
      if (alias.empty()) {
        alias.resize(slots.size());
        for (uint32_t k = 0; k < alias.size(); ++k) alias[k] = k;
      }
      alias[it->second] = s;
      item(slot) = item(renamed);
      listOf(slot) = listOf(renamed);
      item(renamed) = nullptr;
      listOf(renamed) = kAbsent;
      renames.push_back(Rename{slot.base->todo.str(), item(slot)->todo.str(),
                               ListName(ctx, slot.baseList), !ours});
      added.erase(it);
    }
    if (alias.empty()) continue;
    for (auto& list : pairing.ListsOf(side)) {
      for (uint32_t& s : list) s = alias[s];
    }
  }
  return renames;
}

Merge3Result MergeLists(const Root& base, Root& ours, Root& theirs, const Context& ctx) {
  const SharedStart shared = CompareStarts(base, ours, theirs);
  Pairing pairing(base, ours, theirs, shared.items);

  Merge3Result result;
  if (!ctx.noBase) result.renames = PairRenames(pairing, ctx);
  std::vector<Slot>& slots = pairing.slots();
  std::vector<Outcome> outcomes(slots.size());
  std::deque<Todo> built;
  std::vector<SlotConflict> conflicts;
  std::vector<ConflictKind> kinds;
  std::vector<Conflict> nested;
  const Notes notes{&nested, &result.renames, &result.notTaken};
  for (uint32_t s = 0; s < slots.size(); ++s) {
    const Slot& slot = slots[s];
    Outcome& out = outcomes[s];
    if (s < shared.items && shared.alike[s] != 0) {
      out.first = Copy{slot.ours, slot.oursList, false};
      continue;
    }
    kinds.clear();
    nested.clear();
    if (slot.ours != nullptr && slot.theirs != nullptr) {
      out = ItemMerge(slot, ctx, &built, notes).Run(&kinds);
    } else if (slot.ours != nullptr) {
      const bool unchanged = slot.base != nullptr && slot.baseList == slot.oursList &&
                             SameFields(*slot.base, *slot.ours);
      if (slot.base != nullptr && !unchanged) kinds.push_back(ConflictKind::kDeletedByTheirs);
      if (!unchanged) out.first = Copy{slot.ours, slot.oursList, false};
    } else if (slot.theirs != nullptr) {
      const bool unchanged = slot.base != nullptr && slot.baseList == slot.theirsList &&
                             SameFields(*slot.base, *slot.theirs);
      if (slot.base != nullptr && !unchanged) kinds.push_back(ConflictKind::kDeletedByOurs);
      if (!unchanged) out.first = Copy{slot.theirs, slot.theirsList, true};
    }
    if (kinds.empty() && nested.empty()) continue;
    const Todo& named = slot.ours != nullptr ? *slot.ours : *slot.theirs;
    const uint8_t where = slot.ours != nullptr ? slot.oursList : slot.theirsList;
    for (ConflictKind kind : kinds) {
      conflicts.push_back(SlotConflict{s, Conflict{named.todo.str(), kind, ListName(ctx, where)}});
    }
    for (Conflict& c : nested) conflicts.push_back(SlotConflict{s, std::move(c)});
  }

  // Each list in the order of the side that decides it, then what stands
  // there only by the other side. The list is built in the leading side's
  // own list: as long as the merged items are that side's, one after
  // another, they stay where they stand, and only what follows the first
  // item taken from elsewhere is moved, to the end.
  std::vector<uint32_t> rank(slots.size(), 0);
  uint32_t emitted = 0;
  std::array<std::vector<Todo>*, kLists> lists = {&result.merged.todo, &result.merged.scheduled,
                                                  &result.merged.done};
  const std::array<std::vector<Todo>*, kLists> oursLists = {&ours.todo, &ours.scheduled,
                                                            &ours.done};
  const std::array<std::vector<Todo>*, kLists> theirsLists = {&theirs.todo, &theirs.scheduled,
                                                              &theirs.done};
  for (size_t l = 0; l < kLists; ++l) {
    const bool theirsOrder =
        Reordered(pairing, Side::kTheirs, l) && !Reordered(pairing, Side::kOurs, l);
    const Side lead = theirsOrder ? Side::kTheirs : Side::kOurs;
    const Side other = theirsOrder ? Side::kOurs : Side::kTheirs;
    // The items keep their places in memory when the vector moves, so the
    // slots still point at them.
    std::vector<Todo> into = std::move(theirsOrder ? *theirsLists[l] : *oursLists[l]);
    size_t kept = 0;  // the items of `into` that stand where the merge has them
    bool inPlace = true;
    std::vector<Todo> moved;
    auto emit = [&](uint32_t s) {
      const Outcome& out = outcomes[s];
      for (const Copy& c : {out.first, out.second}) {
        if (c.list != l) continue;
        if (c.theirs) ++result.fromTheirs;
        if (inPlace && kept < into.size() && c.item == &into[kept]) {
          ++kept;
        } else {
          inPlace = false;
          moved.push_back(std::move(*c.item));
        }
        if (rank[s] == 0) rank[s] = ++emitted;
      }
    };
    const std::vector<uint32_t>& leadList = pairing.ListsOf(lead)[l];
    const std::vector<uint32_t>& otherList = pairing.ListsOf(other)[l];
    for (uint32_t s : leadList) emit(s);
    for (uint32_t s : otherList) {
      const Slot& slot = slots[s];
      const uint8_t leadHas = lead == Side::kOurs ? slot.oursList : slot.theirsList;
      if (leadHas != l) emit(s);
    }
    // Past `kept`, every item was moved on or is not in the merge.
    into.erase(into.begin() + static_cast<std::ptrdiff_t>(kept), into.end());
    into.insert(into.end(), std::make_move_iterator(moved.begin()),
                std::make_move_iterator(moved.end()));
    *lists[l] = std::move(into);
  }
  std::stable_sort(
      conflicts.begin(), conflicts.end(),
      [&](const SlotConflict& a, const SlotConflict& b) { return rank[a.slot] < rank[b.slot]; });
  result.conflicts.reserve(conflicts.size());
  for (SlotConflict& c : conflicts) result.conflicts.push_back(std::move(c.conflict));
  return result;
}

}  // namespace

Merge3Result Merge3(const Root& base, Root ours, Root theirs) {
  return MergeLists(base, ours, theirs, Context{});
}

Merge3Result Merge3Taking(const Root& base, Root* ours, Root* theirs) {
  return MergeLists(base, *ours, *theirs, Context{});
}

Merge3Result MergeWithoutBase(Root ours, Root theirs) {
  return MergeLists(Root(), ours, theirs, Context{true, {}});
}

std::string DescribeRename(const Rename& rename) {
  return "\"" + rename.from + "\" (" + rename.list + "): renamed on " +
         (rename.byTheirs ? "their" : "our") + " side to \"" + rename.to + "\"";
}

std::string DescribeNotTaken(const NotTaken& n) {
  return "\"" + n.text + "\": " + (n.theirs ? "their" : "our") + " version in " + n.droppedList +
         " not taken, the later one in " + n.list + " kept";
}

}  // namespace lorvex

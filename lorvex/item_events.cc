#include "lorvex/item_events.h"

#include <sys/mman.h>
#include <unistd.h>
#include <yaml.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "lorvex/huge_pages.h"
#include "lorvex/text_pool.h"
#include "lorvex/ts.h"
#include "lorvex/yaml_node.h"
#include "lorvex/yaml_scalar.h"

namespace lorvex {
namespace {

// The parser and the event it read last. Every step answers false when the
// document needs the tree reading, and the reading then ends.
// The parser's input from bytes it gives back behind itself: each block it
// takes is copied into its own buffer, so whatever lies before the block
// handed over last is read no more.
class ReleasingInput {
 public:
  explicit ReleasingInput(ReleasableBytes* bytes)
      : bytes_(bytes), released_to_((bytes->how.granule - PastMultiple(0)) & Mask()) {}

  // libyaml's read handler: a size of 0 read tells the end of the input.
  static int Read(void* self, unsigned char* buffer, size_t size, size_t* size_read) {
    *size_read = static_cast<ReleasingInput*>(self)->Take(buffer, size);
    return 1;
  }

 private:
  size_t Mask() const { return bytes_->how.granule - 1; }
  // How far the address at `offset` lies past a multiple of the granule.
  size_t PastMultiple(size_t offset) const {
    return (reinterpret_cast<uintptr_t>(bytes_->data) + offset) & Mask();
  }

  size_t Take(unsigned char* buffer, size_t size) {
    size_t n = std::min(size, bytes_->size - read_);
    if (bytes_->how.block != 0) n = std::min(n, bytes_->how.block);
    if (n != 0) std::memcpy(buffer, bytes_->data + read_, n);
    read_ += n;
    ReleaseBehind();
    return n;
  }

  void ReleaseBehind() {
    const ByteRelease& how = bytes_->how;
    if (how.release == nullptr || read_ < released_to_ + how.every) return;
    // released_to_ is a multiple, so the end lies at or after it.
    const size_t end = read_ - PastMultiple(read_);
    if (end - released_to_ < how.every) return;
    how.release(bytes_->data + released_to_, end - released_to_);
    released_to_ = end;
    bytes_->released = true;
  }

  ReleasableBytes* bytes_;
  size_t read_ = 0;     // offsets in the bytes: handed to the parser,
  size_t released_to_;  // and given back before this
};

class EventReader {
 public:
  explicit EventReader(std::string_view bytes) {
    ok_ = yaml_parser_initialize(&parser_) != 0;
    if (!ok_) return;
    // libyaml insists on a non-null input even when it is empty.
    const char* data = bytes.data() != nullptr ? bytes.data() : "";
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(data),
                                 bytes.size());
  }
  // Reads from `input`, which must outlive the reader.
  explicit EventReader(ReleasingInput* input) {
    ok_ = yaml_parser_initialize(&parser_) != 0;
    if (ok_) yaml_parser_set_input(&parser_, &ReleasingInput::Read, input);
  }
  ~EventReader() {
    if (owned_) yaml_event_delete(&event_);
    if (ok_) yaml_parser_delete(&parser_);
  }
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  // Reads the next event: false on a syntax error, and for the events this
  // reading leaves to the tree (aliases, anchors, tags).
  bool Next() {
    if (!ok_) return false;
    if (owned_) yaml_event_delete(&event_);
    owned_ = yaml_parser_parse(&parser_, &event_) != 0;
    if (!owned_) return false;
    switch (event_.type) {
      case YAML_ALIAS_EVENT:
        return false;
      case YAML_SCALAR_EVENT:
        return event_.data.scalar.anchor == nullptr && event_.data.scalar.tag == nullptr;
      case YAML_SEQUENCE_START_EVENT:
        return event_.data.sequence_start.anchor == nullptr &&
               event_.data.sequence_start.tag == nullptr;
      case YAML_MAPPING_START_EVENT:
        return event_.data.mapping_start.anchor == nullptr &&
               event_.data.mapping_start.tag == nullptr;
      default:
        return true;
    }
  }

  yaml_event_type_t type() const { return event_.type; }
  bool implicit_end() const { return event_.data.document_end.implicit != 0; }

  std::string_view text() const {
    return {reinterpret_cast<const char*>(event_.data.scalar.value), event_.data.scalar.length};
  }
  bool plain() const { return event_.data.scalar.style == YAML_PLAIN_SCALAR_STYLE; }
  // A plain scalar that resolves to null (yaml_scalar.h): a text field or
  // list left empty. Told by its few spellings, without resolving the rest.
  bool IsNull() const {
    if (!plain()) return false;
    const std::string_view t = text();
    return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL";
  }
  // The merge key, which the tree reading folds.
  bool IsMergeKey() const { return plain() && text() == "<<"; }
  int line() const {
    return static_cast<int>(std::min<size_t>(event_.start_mark.line + 1, INT_MAX));
  }

 private:
  yaml_parser_t parser_;
  yaml_event_t event_;
  bool ok_ = false;
  bool owned_ = false;
};

class ItemDecoder {
 public:
  ItemDecoder(EventReader& events, IgnoredKeys* ignored) : events_(events), ignored_(ignored) {}

  // Records the key just read, which names no field.
  void Ignore() {
    if (ignored_ != nullptr)
      ignored_->push_back({std::string(events_.text()), events_.line(), false, {}});
  }
  // Completes the record of the ignored key whose value was just read: a
  // key without a value stands before nothing at all (a plain empty null).
  // `tags`, for an item's keys, tells tags that a comma split.
  void IgnoredValue(SplitTagsTracker* tags = nullptr) {
    if (ignored_ == nullptr) return;
    if (events_.type() == YAML_SCALAR_EVENT && events_.plain() && events_.text().empty()) {
      ignored_->back().without_value = true;
    }
    if (tags != nullptr) tags->Ignored(&ignored_->back());
  }

  // The items of a sequence whose start was read, at nesting `level`.
  bool Items(std::vector<Todo>* list, int level) {
    if (level > kMaxEventDepth) return false;
    for (;;) {
      if (!events_.Next()) return false;
      if (events_.type() == YAML_SEQUENCE_END_EVENT) return true;
      list->emplace_back();
      if (!Item(&list->back(), level + 1)) return false;
    }
  }

  // The value of a key that fills no list or field, whose first event was
  // read: walked over to its end.
  bool Skip(int level) {
    int open = 0;
    for (;;) {
      switch (events_.type()) {
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT:
          if (level + open > kMaxEventDepth) return false;
          ++open;
          break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
          --open;
          break;
        case YAML_SCALAR_EVENT:
          // Wherever it stands, the merge key needs the tree's folding.
          if (events_.IsMergeKey()) return false;
          break;
        default:
          return false;
      }
      if (open == 0) return true;
      if (!events_.Next()) return false;
    }
  }

 private:
  // An item whose first event was read; its mapping, if any, at `level`.
  bool Item(Todo* todo, int level) {
    switch (events_.type()) {
      case YAML_SCALAR_EVENT:
        if (!events_.IsNull()) pool_.Set(events_.text(), &todo->todo);
        return true;
      case YAML_MAPPING_START_EVENT:
        return Fields(todo, level);
      default:
        return false;
    }
  }

  // The entries of an item's mapping, the later of repeated keys taking
  // effect; keys that name no field are walked over.
  bool Fields(Todo* todo, int level) {
    if (level > kMaxEventDepth) return false;
    SplitTagsTracker tags;
    for (;;) {
      if (!events_.Next()) return false;
      if (events_.type() == YAML_MAPPING_END_EVENT) return true;
      if (events_.type() != YAML_SCALAR_EVENT || events_.IsMergeKey()) return false;
      const ItemKey field = ItemKeyOf(events_.text());
      const int key_line = events_.line();
      if (field == ItemKey::kNone) Ignore();
      if (!events_.Next()) return false;
      if (field == ItemKey::kNone) IgnoredValue(&tags);
      const bool scalar = events_.type() == YAML_SCALAR_EVENT;
      if (!Value(todo, field, level)) return false;
      if (field == ItemKey::kTags && scalar) {
        tags.Tags(key_line, todo->tags);
      } else if (field != ItemKey::kNone) {
        tags.Other();
      }
    }
  }

  // The value of the field `field` of an item whose mapping is at `level`.
  bool Value(Todo* todo, ItemKey field, int level) {
    switch (field) {
      case ItemKey::kTodo:
        return Text(&todo->todo);
      case ItemKey::kDetails:
        return Text(&todo->details);
      case ItemKey::kSchedule:
        return Text(&todo->schedule);
      case ItemKey::kTags:
        return Text(&todo->tags);
      case ItemKey::kSubtasks:
        return Subtasks(&todo->subtasks.vector(), level + 1);
      case ItemKey::kTs:
        return Timestamp(&todo->ts);
      case ItemKey::kNone:
        break;
    }
    return Skip(level + 1);
  }

  bool Text(lorvex::Text* out) {
    if (events_.type() != YAML_SCALAR_EVENT) return false;
    if (events_.IsNull()) {
      out->clear();
    } else {
      pool_.Set(events_.text(), out);
    }
    return true;
  }

  bool Subtasks(std::vector<Todo>* list, int level) {
    list->clear();
    if (events_.type() == YAML_SCALAR_EVENT) return events_.IsNull();
    if (events_.type() != YAML_SEQUENCE_START_EVENT) return false;
    return Items(list, level);
  }

  // The timestamp's own rules, on a scalar as the tree would hold it.
  bool Timestamp(TS* ts) {
    if (events_.type() != YAML_SCALAR_EVENT) return false;
    scalar_.plain = events_.plain();
    scalar_.value.assign(events_.text());
    scalar_.tag = scalar_.plain ? yaml::ResolvePlain(scalar_.value) : yaml::Tag::kStr;
    scalar_.line = events_.line();
    return UnmarshalTS(scalar_, ts).ok();
  }

  EventReader& events_;
  IgnoredKeys* ignored_;
  yaml::Node scalar_;  // kept for its storage
  TextPool pool_;      // the texts' bytes, which outlive the decoder
};

// Reads up to the document's first content event. False when the input
// needs the tree reading; *empty when it holds no document.
bool DocumentStart(EventReader& events, bool* empty) {
  *empty = false;
  if (!events.Next() || events.type() != YAML_STREAM_START_EVENT) return false;
  if (!events.Next()) return false;
  if (events.type() == YAML_STREAM_END_EVENT) {
    *empty = true;
    return true;
  }
  return events.type() == YAML_DOCUMENT_START_EVENT && events.Next();
}

// After the document's content: its end, and, after an implicit end, the
// event that follows, which fails when the text there begins no document.
// Whatever follows an explicit end ("...") is not read.
bool DocumentEnd(EventReader& events) {
  if (!events.Next() || events.type() != YAML_DOCUMENT_END_EVENT) return false;
  return !events.implicit_end() || events.Next();
}

// Where a key of the document's mapping puts its list.
std::vector<Todo>* ListOf(const DocumentLists& lists, std::string_view key) {
  switch (RootKeyOf(key)) {
    case RootKey::kTodo:
      return lists.todo;
    case RootKey::kScheduled:
      return lists.scheduled;
    case RootKey::kDone:
      return lists.done;
    case RootKey::kNone:
      break;
  }
  return nullptr;
}

// The list document, read from its first event on.
bool DecodeListDocument(EventReader& events, const DocumentLists& lists, size_t expected_items,
                        IgnoredKeys* ignored) {
  bool empty = false;
  if (!DocumentStart(events, &empty)) return false;
  if (empty) return true;
  if (events.type() == YAML_SCALAR_EVENT) return events.IsNull() && DocumentEnd(events);
  if (events.type() != YAML_MAPPING_START_EVENT) return false;
  ItemDecoder decoder(events, ignored);
  size_t items = 0;
  for (;;) {
    if (!events.Next()) return false;
    if (events.type() == YAML_MAPPING_END_EVENT) break;
    if (events.type() != YAML_SCALAR_EVENT || events.IsMergeKey()) return false;
    std::vector<Todo>* list = ListOf(lists, events.text());
    if (list == nullptr) decoder.Ignore();
    if (!events.Next()) return false;
    if (list == nullptr) {
      decoder.IgnoredValue();
      if (!decoder.Skip(2)) return false;
      continue;
    }
    // A list given twice takes the later value.
    items -= list->size();
    list->clear();
    if (events.type() == YAML_SCALAR_EVENT) {
      if (!events.IsNull()) return false;
      continue;
    }
    if (events.type() != YAML_SEQUENCE_START_EVENT) return false;
    // Room for all the items still expected, so that the list is not moved
    // as it grows.
    list->reserve(expected_items > items ? expected_items - items : 0);
    AdviseHugePages(list->data(), list->capacity() * sizeof(Todo));
    if (!decoder.Items(list, 2)) return false;
    items += list->size();
  }
  return DocumentEnd(events);
}

// Memory given back stays mapped and reads as zeros; a refusal only keeps
// it.
void DropPages(char* data, size_t size) { (void)madvise(data, size, MADV_DONTNEED); }

}  // namespace

bool DecodeListDocumentEvents(std::string_view bytes, const DocumentLists& lists,
                              size_t expected_items, IgnoredKeys* ignored) {
  EventReader events(bytes);
  return DecodeListDocument(events, lists, expected_items, ignored);
}

bool DecodeListDocumentEvents(ReleasableBytes* bytes, const DocumentLists& lists,
                              size_t expected_items, IgnoredKeys* ignored) {
  ReleasingInput input(bytes);
  EventReader events(&input);
  return DecodeListDocument(events, lists, expected_items, ignored);
}

ByteRelease PageRelease() {
  constexpr size_t kRun = size_t{2} << 20;
  const long page = sysconf(_SC_PAGESIZE);
  ByteRelease how;
  if (page <= 0 || kRun % static_cast<size_t>(page) != 0) return how;
  how.release = &DropPages;
  how.granule = kRun;
  how.every = 2 * kRun;
  return how;
}

bool DecodeItemListEvents(std::string_view bytes, std::vector<Todo>* list, IgnoredKeys* ignored) {
  EventReader events(bytes);
  bool empty = false;
  if (!DocumentStart(events, &empty)) return false;
  if (empty) return true;
  if (events.type() == YAML_SCALAR_EVENT) return events.IsNull() && DocumentEnd(events);
  if (events.type() != YAML_SEQUENCE_START_EVENT) return false;
  list->reserve(CountItemLines(bytes));
  // One level below the top, where the items stand once written into a
  // list document.
  ItemDecoder decoder(events, ignored);
  return decoder.Items(list, 2) && DocumentEnd(events);
}

size_t CountItemLines(std::string_view bytes) {
  size_t count = bytes.starts_with("- ") ? 1 : 0;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (found == nullptr) break;
    p = static_cast<const char*>(found) + 1;
    if (end - p >= 2 && p[0] == '-' && p[1] == ' ') ++count;
  }
  return count;
}

}  // namespace lorvex

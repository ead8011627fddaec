#include "lorvex/todo.h"

#include <algorithm>

#include "lorvex/hints.h"
#include "lorvex/item_events.h"
#include "lorvex/schedule.h"
#include "lorvex/yaml_read.h"
#include "lorvex/yaml_scalar.h"

namespace lorvex {
namespace {

// The expected types in type errors, in the words of the file's user.
constexpr std::string_view kTodoType = "an item";
constexpr std::string_view kTodoListType = "a list of items";
constexpr std::string_view kStringType = "a text";
// Tags written as a YAML list are the slip: the field is one text.
constexpr std::string_view kTagsHint = "tags are one text: write several as home,plumbing";

// "!!str", or the tag as written for tags outside the core schema.
std::string ShortTag(const yaml::Node& node) {
  if (node.tag == yaml::Tag::kOther) return node.tag_text;
  return std::string("!!") + yaml::TagName(node.tag);
}

// The timestamp written for the item: 0 when its flag is off, else its own
// or, when it has none, the current time.
TS EffectiveTS(const Todo& todo) {
  if (!todo.writeTS) return 0;
  if (todo.ts != 0) return todo.ts;
  return Now().unix_seconds();
}

bool IsBare(const Todo& todo) {
  return !todo.writeTS && todo.details.empty() && todo.schedule.empty() && todo.tags.empty() &&
         todo.subtasks.empty();
}

// Reads a text field: every scalar is text, null is the empty text.
void UnmarshalText(yaml::Node& node, Text* out, Decoder& d) {
  if (node.kind != yaml::Kind::kScalar) {
    d.TypeError(node, kStringType);
    return;
  }
  if (node.IsNull()) {
    out->clear();
  } else if (node.tag == yaml::Tag::kBinary) {
    std::string decoded;
    const bool ok = yaml::DecodeBase64(node.value, &decoded);
    *out = decoded;
    if (!ok) d.TypeError(node, kStringType);
  } else {
    *out = node.value;
  }
}

Error UnmarshalAlt(yaml::Node& node, Todo* todo, Decoder& d) {
  auto& c = node.children;
  SplitTagsTracker tags;
  for (size_t i = 0; i + 1 < c.size(); i += 2) {
    const yaml::Node& key = c[i];
    yaml::Node& value = c[i + 1];
    const ItemKey field = key.kind == yaml::Kind::kScalar ? ItemKeyOf(key.value) : ItemKey::kNone;
    if (field == ItemKey::kTags && value.kind == yaml::Kind::kScalar) {
      tags.Tags(key.line, value.value);
    } else if (field != ItemKey::kNone) {
      tags.Other();
    }
    switch (field) {
      case ItemKey::kTodo:
        UnmarshalText(value, &todo->todo, d);
        break;
      case ItemKey::kDetails:
        UnmarshalText(value, &todo->details, d);
        break;
      case ItemKey::kSchedule:
        UnmarshalText(value, &todo->schedule, d);
        break;
      case ItemKey::kTags:
        if (value.kind == yaml::Kind::kSequence) d.Hint(kTagsHint);
        UnmarshalText(value, &todo->tags, d);
        break;
      case ItemKey::kSubtasks:
        todo->subtasks.clear();
        if (Error e = UnmarshalTodoList(value, &todo->subtasks.vector(), d); !e.ok()) return e;
        break;
      case ItemKey::kTs:
        if (Error e = UnmarshalTS(value, &todo->ts); !e.ok()) return e;
        break;
      case ItemKey::kNone:
        d.IgnoreKey(key, value, &tags);
        break;
    }
  }
  return Error();
}

}  // namespace

bool Todo::Equals(const Todo& other) const {
  return ts == other.ts && todo == other.todo && details == other.details &&
         schedule == other.schedule && tags == other.tags &&
         equalTodoSlices(subtasks, other.subtasks);
}

bool Todo::Triggered() const { return ScheduleTriggered(schedule, ts); }

bool equalTodoSlices(const std::vector<Todo>& a, const std::vector<Todo>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a[i].Equals(b[i])) return false;
  }
  return true;
}

void AppendPrintedForm(const Todo& todo, std::string* out) {
  out->push_back('{');
  out->append(todo.todo).push_back(' ');
  out->append(todo.details).push_back(' ');
  out->append(todo.schedule).push_back(' ');
  out->append(todo.tags).append(" [");
  for (size_t i = 0; i < todo.subtasks.size(); ++i) {
    if (i > 0) out->push_back(' ');
    AppendPrintedForm(todo.subtasks[i], out);
  }
  out->append("] ").append(std::to_string(todo.ts));
  out->append(todo.writeTS ? " true}" : " false}");
}

std::string PrintedForm(const Todo& todo) {
  std::string out;
  AppendPrintedForm(todo, &out);
  return out;
}

void Decoder::TypeError(const yaml::Node& node, std::string_view into) {
  std::string line = "line " + std::to_string(node.line) + ": cannot unmarshal " + ShortTag(node);
  if (node.kind == yaml::Kind::kScalar) {
    // The value is file content: shown with its control characters escaped,
    // so that it can neither break the message's lines nor drive a terminal.
    line += " `";
    if (node.value.size() >= 11) {
      line.append(EscapeControls(std::string_view(node.value).substr(0, 7))).append("...");
    } else {
      line += EscapeControls(node.value);
    }
    line += "`";
  }
  line.append(" into ").append(into);
  errors_.push_back(std::move(line));
}

IgnoredKeys Decoder::TakeIgnoredKeys() {
  std::stable_sort(ignored_.begin(), ignored_.end(),
                   [](const IgnoredKey& a, const IgnoredKey& b) { return a.line < b.line; });
  return std::move(ignored_);
}

void Decoder::Hint(std::string_view hint) {
  if (std::find(hints_.begin(), hints_.end(), hint) == hints_.end()) hints_.emplace_back(hint);
}

Error Decoder::Finish() const {
  if (errors_.empty()) return Error();
  std::string text = "yaml: unmarshal errors:";
  for (const std::string& e : errors_) text.append("\n  ").append(e);
  for (const std::string& h : hints_) text.append("\n  ").append(h);
  return Error::New(std::move(text));
}

namespace {

// A text read plain and unchanged since is written plain with no test of
// its style.
void WriteText(const Text& text, yaml::Writer& w) {
  if (text.written_plain()) {
    w.PlainString(text);
  } else {
    w.String(text);
  }
}

}  // namespace

void MarshalAlt(const Todo& todo, TS ts, yaml::Writer& w) {
  w.BeginMapping();
  w.Key("todo");
  WriteText(todo.todo, w);
  if (!todo.details.empty()) {
    w.Key("details");
    WriteText(todo.details, w);
  }
  if (!todo.schedule.empty()) {
    w.Key("schedule");
    WriteText(todo.schedule, w);
  }
  if (!todo.tags.empty()) {
    w.Key("tags");
    WriteText(todo.tags, w);
  }
  if (!todo.subtasks.empty()) {
    w.Key("subtasks");
    MarshalTodoList(todo.subtasks, w);
  }
  if (ts != 0) {
    w.Key("ts");
    w.String(FormatDateText(ts));
  }
  w.EndMapping();
}

void MarshalTodo(const Todo& todo, yaml::Writer& w) {
  if (IsBare(todo)) {
    WriteText(todo.todo, w);
  } else {
    MarshalAlt(todo, EffectiveTS(todo), w);
  }
}

Error UnmarshalTodo(yaml::Node& node, Todo* todo, Decoder& d) {
  *todo = Todo();
  if (node.IsNull()) return Error();
  switch (node.kind) {
    case yaml::Kind::kScalar:
      UnmarshalText(node, &todo->todo, d);
      return Error();
    case yaml::Kind::kMapping:
      return UnmarshalAlt(node, todo, d);
    case yaml::Kind::kSequence:
      d.TypeError(node, kTodoType);
      return Error();
  }
  return Error();
}

Error UnmarshalTodoList(yaml::Node& node, std::vector<Todo>* list, Decoder& d) {
  list->clear();
  if (node.IsNull()) return Error();
  if (node.kind != yaml::Kind::kSequence) {
    d.TypeError(node, kTodoListType);
    return Error();
  }
  list->resize(node.children.size());
  for (size_t i = 0; i < node.children.size(); ++i) {
    if (Error e = UnmarshalTodo(node.children[i], &(*list)[i], d); !e.ok()) return e;
    // Done with this entry: its memory serves the items still to come.
    node.children[i] = yaml::Node();
  }
  return Error();
}

void MarshalTodoList(const std::vector<Todo>& list, yaml::Writer& w) {
  w.BeginSequence();
  for (const Todo& todo : list) {
    // Once the sink takes no more, the rest of the list would be dropped.
    if (w.stopped()) break;
    MarshalTodo(todo, w);
  }
  w.EndSequence();
}

size_t WrittenSizeHint(const std::vector<Todo>& list) {
  // "- todo: " and a line feed; "  details: " and the like; "  ts: " and a
  // date text.
  constexpr size_t kPerItem = 10, kPerField = 14, kTimestamp = 40;
  size_t bytes = 0;
  for (const Todo& t : list) {
    bytes += kPerItem + t.todo.size();
    if (!t.details.empty()) bytes += kPerField + t.details.size();
    if (!t.schedule.empty()) bytes += kPerField + t.schedule.size();
    if (!t.tags.empty()) bytes += kPerField + t.tags.size();
    if (!t.subtasks.empty()) bytes += kPerField + WrittenSizeHint(t.subtasks);
    if (t.writeTS) bytes += kTimestamp;
  }
  return bytes;
}

std::string WriteTodoList(const std::vector<Todo>& list) {
  yaml::Writer w;
  // One more byte for the line feed that the display appends.
  w.Reserve(WrittenSizeHint(list) + 1);
  MarshalTodoList(list, w);
  return w.TakeOutput();
}

void WriteTodoList(const std::vector<Todo>& list, yaml::Sink& sink) {
  yaml::Writer w(sink);
  MarshalTodoList(list, w);
  w.Finish();
}

namespace {

// Decodes the items of a document that is a sequence as the reader hands
// them over. After the first error that stops the reading, the rest is only
// dropped.
class TodoListSink final : public yaml::StreamSink {
 public:
  explicit TodoListSink(std::vector<Todo>* list) : list_(list) {}

  bool StreamList(const yaml::Node&) override { return false; }
  void Item(yaml::Node& item) override {
    if (!err_.ok()) return;
    list_->emplace_back();
    err_ = UnmarshalTodo(item, &list_->back(), d_);
  }
  void Entry(yaml::Node&, yaml::Node&, bool) override {}
  void Restart() override {}

  Decoder& decoder() { return d_; }
  const Error& error() const { return err_; }

 private:
  std::vector<Todo>* list_;
  Decoder d_;
  Error err_;
};

}  // namespace

// The items are decoded as they are read, so that the tree never holds more
// than one of them. Their depth counts from one level down, where they stand
// once written into a list document as one of its lists: an item list the
// reader accepts always makes a list file that reads back.
Error ReadTodoListByTree(std::string_view bytes, std::vector<Todo>* list, IgnoredKeys* ignored) {
  list->clear();
  if (ignored != nullptr) ignored->clear();
  TodoListSink sink(list);
  yaml::Node root;
  bool empty = false;
  if (Error e = yaml::ParseStreaming(bytes, yaml::Stream::kSequenceItems, sink, &root, &empty,
                                     /*outer_depth=*/1);
      !e.ok()) {
    return WithEmptyListHint(WithTabHint(e, bytes), bytes);
  }
  if (empty) return Error();
  if (!sink.error().ok()) return sink.error();
  // A document that is no sequence was kept whole.
  if (root.kind != yaml::Kind::kSequence) {
    if (Error e = UnmarshalTodoList(root, list, sink.decoder()); !e.ok()) return e;
  }
  if (Error e = sink.decoder().Finish(); !e.ok()) return e;
  if (ignored != nullptr) *ignored = sink.decoder().TakeIgnoredKeys();
  return Error();
}

Error ReadTodoList(std::string_view bytes, std::vector<Todo>* list, IgnoredKeys* ignored) {
  list->clear();
  if (ignored != nullptr) ignored->clear();
  if (DecodeItemListEvents(bytes, list, ignored)) return Error();
  return ReadTodoListByTree(bytes, list, ignored);
}

}  // namespace lorvex

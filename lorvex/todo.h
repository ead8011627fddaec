// The item of a todo list, its two YAML forms and its printed form.
//
// An item is written bare, as its text alone, when it carries nothing else
// worth writing; otherwise as a mapping with the keys "todo", "details",
// "schedule", "tags", "subtasks" and "ts", in that order. Whether "ts" is
// written is decided by the flag writeTS, which no file holds: reading leaves
// it off and writing a document (root.h) sets it on the items of its lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lorvex/boxed_vector.h"
#include "lorvex/error.h"
#include "lorvex/keys.h"
#include "lorvex/text.h"
#include "lorvex/ts.h"
#include "lorvex/yaml_node.h"
#include "lorvex/yaml_write.h"

namespace lorvex {

struct Todo {
  Text todo;
  Text details;
  Text schedule;
  Text tags;
  BoxedVector<Todo> subtasks;
  bool writeTS = false;  // in the byte the subtasks leave over
  TS ts = 0;

  // Equal texts, schedules, tags, details, timestamps and subtasks; the
  // flag is not compared.
  bool Equals(const Todo& other) const;

  // Due now by its schedule, counted from its timestamp (schedule.h).
  bool Triggered() const;
};

// A list of a million items is a million of these records: four texts of
// 16 bytes, the subtasks behind one pointer of 7 bytes with the flag beside
// it, and the timestamp keep it at 80 bytes (88 where the pointer takes 8).
static_assert(sizeof(Todo) <= (sizeof(BoxedVector<Todo>) < sizeof(void*) ? 80 : 88));

bool equalTodoSlices(const std::vector<Todo>& a, const std::vector<Todo>& b);

// "{text details schedule tags [subtasks] ts writeTS}".
std::string PrintedForm(const Todo& todo);
void AppendPrintedForm(const Todo& todo, std::string* out);

// Collects the type errors of one reading, so that reading goes on past them
// and reports all of them at the end as "yaml: unmarshal errors:", and the
// keys that name no field.
class Decoder {
 public:
  // Records "line N: cannot unmarshal !!tag `value` into type".
  void TypeError(const yaml::Node& node, std::string_view into);
  // The collected type errors as one error; ok when there are none.
  Error Finish() const;

  // Records a line that says how to mend a type error; each hint is given
  // once, after all the type errors.
  void Hint(std::string_view hint);

  // Records a mapping key that names no field; its value is dropped.
  // `tracker`, for an item's keys, tells tags that a comma split.
  void IgnoreKey(const yaml::Node& key, const yaml::Node& value,
                 SplitTagsTracker* tracker = nullptr) {
    ignored_.push_back(IgnoredKeyOf(key, value));
    if (tracker != nullptr) tracker->Ignored(&ignored_.back());
  }
  // The keys recorded so far, in the order of their lines.
  IgnoredKeys TakeIgnoredKeys();

 private:
  std::vector<std::string> errors_;
  std::vector<std::string> hints_;
  IgnoredKeys ignored_;
};

// MarshalYAML of Todo: the bare or the mapping form with the effective
// timestamp. The item is not changed.
void MarshalTodo(const Todo& todo, yaml::Writer& w);

// The mapping form: the item's fields as a plain record (Alt), "todo"
// always, the other texts and the subtasks when not empty, "ts" when `ts`
// is not 0.
void MarshalAlt(const Todo& todo, TS ts, yaml::Writer& w);

// UnmarshalYAML of Todo. Type errors go to `d` and reading goes on; a
// timestamp error is returned and stops the reading. The node's texts are
// moved into the item, so the node is of no use afterwards.
Error UnmarshalTodo(yaml::Node& node, Todo* todo, Decoder& d);

// Reads an item list value (a sequence or null) into *list, consuming the
// node as UnmarshalTodo does.
Error UnmarshalTodoList(yaml::Node& node, std::vector<Todo>* list, Decoder& d);
void MarshalTodoList(const std::vector<Todo>& list, yaml::Writer& w);

// About the number of bytes the list takes written, for reserving the
// output: its texts and a line or so of keys and indentation per field.
size_t WrittenSizeHint(const std::vector<Todo>& list);

// An item list as a whole document: written "[]" when empty; read from a
// sequence or null, a mapping or scalar in its place being a type error.
std::string WriteTodoList(const std::vector<Todo>& list);
// The same text handed to `sink` in blocks (yaml::Writer), without the
// whole of it in memory.
void WriteTodoList(const std::vector<Todo>& list, yaml::Sink& sink);
// When `ignored` is given, it receives the keys of the items that name no
// field (none after an error). Plain item lists are read straight from the
// parser's events (item_events.h), every other through the node tree.
Error ReadTodoList(std::string_view bytes, std::vector<Todo>* list, IgnoredKeys* ignored = nullptr);
// ReadTodoList through the node tree alone: the reference the direct
// reading is checked against.
Error ReadTodoListByTree(std::string_view bytes, std::vector<Todo>* list,
                         IgnoredKeys* ignored = nullptr);

}  // namespace lorvex

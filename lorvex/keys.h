// The keys of a list file's two mappings, the document's and an item's, and
// the record of a key that names no field.
//
// A key that names no field is read without error and its value dropped, so
// a misspelt key would lose what the user wrote under it; every reader of
// list files records such keys, so that the program can name them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lorvex/yaml_node.h"

namespace lorvex {

// The field an item's key names: "todo", "details", "schedule", "tags",
// "subtasks" or "ts", matched exactly; kNone for every other key.
enum class ItemKey : uint8_t { kTodo, kDetails, kSchedule, kTags, kSubtasks, kTs, kNone };
ItemKey ItemKeyOf(std::string_view key);

// The list a document's key names: "todo", "scheduled" or "done", matched
// exactly; kNone for every other key.
enum class RootKey : uint8_t { kTodo, kScheduled, kDone, kNone };
RootKey RootKeyOf(std::string_view key);

// A key that names no field, at the document's top level or in an item at
// any depth: its text as written, the line it stands on (1-based), and
// whether it stands without a value ("- buy milk:", a text that ends in a
// colon). A key that is no scalar is recorded by its tag, as "!!map".
// `split_tags` is set for a key without a value on the line of an item's
// tags, key after key: a comma inside "{...}" ended the tags there, and it
// holds the tags as they were meant ("home,shop" of "tags: home,shop").
struct IgnoredKey {
  std::string key;
  int line = 0;
  bool without_value = false;
  std::string split_tags = {};

  bool operator==(const IgnoredKey&) const = default;
};

using IgnoredKeys = std::vector<IgnoredKey>;

// The record of `key`, a key node of a mapping that names no field, and of
// its value.
IgnoredKey IgnoredKeyOf(const yaml::Node& key, const yaml::Node& value);

// Follows the keys of one item's mapping, in order, for the tags a comma in
// a flow mapping split: each reader of items feeds it every key.
class SplitTagsTracker {
 public:
  // The key at `line` named the tags, whose value is `tags`.
  void Tags(int line, std::string_view tags);
  // `k`, just recorded, names no field: sets its split_tags when it goes on
  // the tags; any other key ends them.
  void Ignored(IgnoredKey* k);
  void Other() { line_ = 0; }

 private:
  int line_ = 0;
  std::string tags_;
};

}  // namespace lorvex

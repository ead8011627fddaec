#include "lorvex/keys.h"

namespace lorvex {

ItemKey ItemKeyOf(std::string_view key) {
  if (key == "todo") return ItemKey::kTodo;
  if (key == "details") return ItemKey::kDetails;
  if (key == "schedule") return ItemKey::kSchedule;
  if (key == "tags") return ItemKey::kTags;
  if (key == "subtasks") return ItemKey::kSubtasks;
  if (key == "ts") return ItemKey::kTs;
  return ItemKey::kNone;
}

RootKey RootKeyOf(std::string_view key) {
  if (key == "todo") return RootKey::kTodo;
  if (key == "scheduled") return RootKey::kScheduled;
  if (key == "done") return RootKey::kDone;
  return RootKey::kNone;
}

IgnoredKey IgnoredKeyOf(const yaml::Node& key, const yaml::Node& value) {
  // A null written out ("~", "null") is a value the user gave; only the
  // empty one is missing.
  const bool without_value = value.IsNull() && value.plain && value.value.empty();
  if (key.kind == yaml::Kind::kScalar) return {key.value, key.line, without_value, {}};
  return {std::string("!!") + yaml::TagName(key.tag), key.line, without_value, {}};
}

void SplitTagsTracker::Tags(int line, std::string_view tags) {
  line_ = line;
  tags_.assign(tags);
}

void SplitTagsTracker::Ignored(IgnoredKey* k) {
  // Two keys share a line only inside "{...}", where a comma separates them.
  if (line_ == 0 || !k->without_value || k->line != line_ || k->key.starts_with("!!")) {
    line_ = 0;
    return;
  }
  tags_ += "," + k->key;
  k->split_tags = tags_;
}

}  // namespace lorvex

/*
 * Finds items in a list's YAML that parse but lack a text, and top-level schedules that have no
 * next time. CheckCopyItems parses the bytes and walks the top sequence, CheckItem descends into
 * subtasks, and the first finding ends the walk with its line number in *line. The message for a
 * missing text goes back to the source line, because a comment is no part of a parsed value.
 */
#include "cmd/lorvex-cli/copy_check.h"

#include <string>

#include "cmd/lorvex-cli/slips.h"
#include "lorvex/hints.h"
#include "lorvex/schedule.h"
#include "lorvex/yaml_read.h"

namespace lorvex::cli {
namespace {

using yaml::Kind;
using yaml::Node;

// Line `line` (1-based) of `bytes`, without its line feed.
std::string_view LineOf(std::string_view bytes, int line) {
  size_t start = 0;
  for (int i = 1; i < line; ++i) {
    const size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
  }
  const size_t end = bytes.find('\n', start);
  return bytes.substr(start, end == std::string_view::npos ? end : end - start);
}

// The comment of a source line: from a "#" that follows a blank, or begins
// the value after "- " or ": ", to the end.
std::string_view CommentOf(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    // A "#" inside a word is text: "- C# notes" has no comment, while in "- #1 job" one starts at
    // index 2.
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
      std::string_view comment = line.substr(i);
      while (comment.ends_with(' ') || comment.ends_with('\r')) comment.remove_suffix(1);
      return comment;
    }
  }
  return {};
}

Error NoText(std::string_view bytes, int line) {
  Error e = Error::New("line " + std::to_string(line) + ": an item has no text");
  const std::string_view source = LineOf(bytes, line);
  const std::string_view comment = CommentOf(source);
  // A comment that holds a double quote could not simply be wrapped in quotes, so it gets the
  // general advice too.
  if (comment.empty() || comment.find('"') != std::string_view::npos) {
    return WithHint(e,
                    "give it a text, or delete the line; \"#\" begins a comment, so a text that "
                    "holds one goes in quotes (- \"#1 job\")");
  }
  std::string_view before = source.substr(0, source.size() - CommentOf(source).size());
  while (before.starts_with(' ')) before.remove_prefix(1);
  return WithHint(e,
                  "\"#\" begins a comment, which takes the rest of the line: put the text in "
                  "quotes (" +
                      std::string(before) + "\"" + std::string(comment) + "\")");
}

// The item `item` and its subtasks, in that order. Only the schedule of a
// top-level item moves it; a subtask's is only text.
Error CheckItem(std::string_view bytes, const Node& item, bool top, const Time& now, int* line) {
  std::string_view text;
  std::string_view schedule;
  // Replaced by the schedule's own line when there is one, so the message points at the schedule
  // and not at the start of the item.
  int schedule_line = item.line;
  const Node* subtasks = nullptr;
  if (item.kind == Kind::kScalar) {
    // A null leaves the text empty, so a bare "-" is reported as an item without text.
    if (!item.IsNull()) text = item.value;
  } else if (item.kind == Kind::kMapping) {
    // Children alternate between key and value; testing i + 1 keeps the pair inside the vector.
    for (size_t i = 0; i + 1 < item.children.size(); i += 2) {
      const Node& key = item.children[i];
      const Node& value = item.children[i + 1];
      if (key.kind != Kind::kScalar || value.kind != Kind::kScalar) {
        if (key.value == "subtasks" && value.kind == Kind::kSequence) subtasks = &value;
        continue;
      }
      if (key.value == "todo" && !value.IsNull()) text = value.value;
      if (key.value == "schedule" && !value.IsNull()) {
        schedule = value.value;
        schedule_line = value.line;
      }
    }
  } else {
    return Error();  // no item form; the reading refused it already
  }
  // Tested before the schedule and the subtasks, so an item with several findings reports its
  // missing text first.
  if (text.empty()) {
    *line = item.line;
    return NoText(bytes, item.line);
  }
  if (top && !schedule.empty() && !ScheduleHasNext(schedule, now)) {
    *line = schedule_line;
    return Error::New("line " + std::to_string(schedule_line) + ": " +
                      NeverDueText(text, schedule, now));
  }
  if (subtasks == nullptr) return Error();
  for (const Node& sub : subtasks->children) {
    if (Error e = CheckItem(bytes, sub, false, now, line); !e.ok()) return e;
  }
  return Error();
}

}  // namespace

Error CheckCopyItems(std::string_view bytes, const Time& now, int* line) {
  *line = 0;
  Node root;
  bool empty = false;
  // Bytes that do not parse, or hold no document, give no error here, and *line stays 0.
  if (Error e = yaml::Parse(bytes, &root, &empty); !e.ok() || empty) return Error();
  // Only a document that is itself a list of items is walked; one with a mapping at the top passes
  // unchecked.
  if (root.kind != Kind::kSequence) return Error();
  for (const Node& item : root.children) {
    if (Error e = CheckItem(bytes, item, true, now, line); !e.ok()) return e;
  }
  return Error();
}

}  // namespace lorvex::cli

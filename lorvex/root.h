// The list document: the three item lists of a list file.
//
// Writing a document sets the flag writeTS of its items in place, off in
// todo and on in scheduled and done, so that every scheduled and done item is
// written with a timestamp and no todo item is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lorvex/error.h"
#include "lorvex/item_events.h"
#include "lorvex/list_index.h"
#include "lorvex/todo.h"

namespace lorvex {

struct Root {
  std::vector<Todo> todo;
  std::vector<Todo> scheduled;
  std::vector<Todo> done;

  // Item lists pairwise equal by equalTodoSlices.
  bool Equals(const Root& other) const;

  // Appends every item of root2 whose text the receiving list of the same
  // kind lacks (items appended earlier in this call included).
  void MergeIn(const Root& root2);

  // Moves every due item of scheduled to the end of todo, walking from the
  // last position and filling each hole with the last item.
  void MoveScheduledToTodo();
  // Moves every item of todo that has a schedule and is not due to the end
  // of scheduled, walking from the last position.
  void MoveTodoToScheduled();
  // MoveScheduledToTodo, then MoveTodoToScheduled.
  void AutoMove();

  // MarshalYAML of Root: sets the flags in place, then writes the document.
  std::string MarshalYAML();
  // The same text handed to `sink` in blocks (yaml::Writer).
  void MarshalYAML(yaml::Sink& sink);
};

// Merges document after document into one receiving document, as
// Root::MergeIn does for each in turn, but indexes the receiving texts once
// for all the calls, so merging many documents stays linear. The receiving
// lists must change only through this merger while it lives.
class Merger {
 public:
  explicit Merger(Root* into);
  void MergeIn(const Root& root2);
  // The same, moving the appended items out of root2.
  void MergeIn(Root&& root2);

  // A text that stood twice in one list of one merged document, with other
  // fields the second time: that second version is not in the result.
  struct SecondVersion {
    std::string text;
    const char* list;  // "todo", "scheduled" or "done"
  };
  // The first such text of the documents merged since the last call, if
  // any. Found on the way, at no cost to documents without one.
  bool TakeSecondVersion(SecondVersion* out);

 private:
  template <typename List>
  void MergeList(ListIndex<>& index, List&& incoming, const char* name);
  void TakeWhole(ListIndex<>& index, std::vector<Todo>&& incoming, const char* name);
  // Notes `candidate`, whose text the index holds, when the item holding
  // it came from the same document (at `from` or later) and differs.
  void NoteRepeat(const ListIndex<>& index, const Todo& candidate, uint32_t hash, size_t from,
                  const char* name);

  ListIndex<> todo_, scheduled_, done_;
  bool repeated_ = false;
  SecondVersion second_;
};

// The three lists as a plain record (Alt), written field by field with each
// item's current flag: what MarshalYAML writes once it has set the flags.
std::string MarshalAlt(const Root& root);
void MarshalAlt(const Root& root, yaml::Sink& sink);

// Reads a list document; an input without a document, or a null one, gives
// three empty lists. When `ignored` is given, it receives the keys that name
// no field, at the top level and in items (none after an error). A document
// in the tool's own layout is scanned without a parser (own_layout_read.h);
// other plain documents are read straight from the parser's events
// (item_events.h), every other through the node tree.
Error ParseRoot(std::string_view bytes, Root* root, IgnoredKeys* ignored = nullptr);

// ParseRoot of bytes that nothing needs once they are read (a display that
// rewrites nothing): from kReleaseFrom bytes on, the scan of the own layout
// and the direct reading give back to the system those they have read past
// (PageRelease, item_events.h), and the bytes are freed when the reading
// ends. When such a document needs another reading after some were given
// back, *needs_bytes is set and
// *root and *ignored hold nothing: the caller reads the bytes again and
// hands them to ParseRoot, which gives its result and error. Otherwise the
// answer is ParseRoot's.
Error ParseRootReleasing(std::string bytes, Root* root, IgnoredKeys* ignored, bool* needs_bytes);

// The same, giving the bytes back by `how` from `from` bytes on.
Error ParseRootReleasing(std::string bytes, const ByteRelease& how, size_t from, Root* root,
                         IgnoredKeys* ignored, bool* needs_bytes);

// ParseRoot through the node tree alone, whatever the document: the
// reference the direct reading is checked against. `expected_items` only
// reserves room in the lists.
Error ParseRootByTree(std::string_view bytes, Root* root, IgnoredKeys* ignored = nullptr,
                      size_t expected_items = 0);

}  // namespace lorvex

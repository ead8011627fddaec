// The three-way merge of list documents: two documents that both grew from
// a common base (two machines' copies of one list, or a list edited while
// another run changed it) become one, and what the two sides changed in
// contradicting ways is reported as conflicts.
//
// Items are told apart by their text, as MergeIn tells them; a text that
// stands several times in a document is paired occurrence by occurrence,
// in document order (todo, then scheduled, then done). An item's state is
// the list it stands in and its whole value. For each item:
//   - changed on one side only: that side's state; changed the same way on
//     both: that state;
//   - changed differently: merged field by field (details, schedule, tags,
//     subtasks, ts and the list it stands in), each field from the side that
//     changed it; a field changed differently on both sides is a conflict,
//     except ts, where the later timestamp wins (the tool writes it, not the
//     user), so a move to another list on one side and an edit on the other
//     merge by themselves; subtasks changed on both sides are merged as the
//     items of a list, by these same rules, to any depth; a schedule
//     changed on one side while the other only moved the item between todo
//     and scheduled (by the old schedule) puts the item in the list its new
//     schedule gives, counted from that side's ts;
//   - renamed on one side in letter case or spacing only ("call mum" to
//     "call Mum"), every other field and the list as in base, while the
//     other side kept the item: paired with it, the new text taken and the
//     other side's edits merged in (Rename names it);
//   - added on one side: added; added on both: once when the two agree but
//     for ts (the later one kept), otherwise a conflict on each field they
//     differ in;
//   - deleted on one side: deleted when the other side left it as it was,
//     ts aside; a conflict when the other side changed it, which keeps the
//     changed item.
// A conflict keeps every version, so that nothing is lost and the result
// still reads as a list: ours where it stands, theirs right after it, or in
// its own list when the two stand in different lists. The two versions
// differ only in the conflicting fields; the fields that merged by
// themselves are merged in both.
//
// Order: each list takes ours' order, and the items that stand in the list
// only by theirs (added, or moved there) are appended in theirs' order, as
// MergeIn appends. When theirs reordered a list and ours did not, the list
// takes theirs' order instead, and what stands there only by ours is
// appended in ours' order. When both reordered it, ours' order holds.
//
// The merge costs one hash lookup per item and side past the items the three
// documents share from their start, text for text, which pair by position:
// linear in the size of the documents, and little more than a walk of them
// when the sides only added items at the end (a long shared start is
// compared on a few threads at once).
#pragma once

#include <string>
#include <vector>

#include "lorvex/root.h"

namespace lorvex {

// What two sides changed in contradicting ways.
enum class ConflictKind {
  kDetails,
  kSchedule,
  kTags,
  kList,            // moved to different lists
  kDeletedByOurs,   // deleted by ours, changed by theirs
  kDeletedByTheirs  // deleted by theirs, changed by ours
};

struct Conflict {
  std::string text;  // the item's text
  ConflictKind kind;
  std::string list;  // where ours has it ("todo", "scheduled", "done"), else theirs

  bool operator==(const Conflict&) const = default;
};

// "details", "schedule", "tags", "list" or "deleted".
const char* ConflictField(ConflictKind kind);

// One line about the conflict, such as
// `"buy milk" (todo): details changed on both sides, both versions kept`.
std::string DescribeConflict(const Conflict& conflict);

// An item one side renamed in letter case or spacing only, paired with
// its base item and merged with the other side's edits.
struct Rename {
  std::string from;  // the base's text
  std::string to;    // the renamed side's text, the merged one
  std::string list;  // where base has it
  bool byTheirs;

  bool operator==(const Rename&) const = default;
};

// `"call mum" (todo): renamed on their side to "call Mum"`.
std::string DescribeRename(const Rename& rename);

// Of a merge without a base: an item that stands in different lists in the
// two versions, the list of the later timestamp taken.
struct NotTaken {
  std::string text;
  std::string list;         // the list taken
  std::string droppedList;  // the list of the version not taken
  bool theirs;              // the version not taken is theirs

  bool operator==(const NotTaken&) const = default;
};

// `"buy printer ink": their version in todo not taken, the later one in
// done kept`.
std::string DescribeNotTaken(const NotTaken& n);

struct Merge3Result {
  Root merged;
  std::vector<Conflict> conflicts;  // in the order of the merged document
  std::vector<Rename> renames;
  std::vector<NotTaken> notTaken;
  // The items of the result that carry a change of theirs: added by theirs,
  // changed by theirs alone or by both, and theirs' versions of conflicts.
  size_t fromTheirs = 0;
};

// Merges what ours and theirs changed since base, as the header describes.
// The items of ours and theirs are moved into the result.
Merge3Result Merge3(const Root& base, Root ours, Root theirs);

// Merge3, taking the items the result keeps out of *ours and *theirs and
// leaving the rest there (the versions not taken, and moved-from items):
// a program about to end may leave those to the process exit rather than
// free them one by one.
Merge3Result Merge3Taking(const Root& base, Root* ours, Root* theirs);

// Merges two versions of one list whose common base is not known (a file
// syncer's conflict copy and its list), as Merge3 with an empty base, but
// for the list an item stands in: where the two differ, the version with
// the later ts decides it (NotTaken names the other), and only equal
// timestamps make it a conflict. Nothing is deleted.
Merge3Result MergeWithoutBase(Root ours, Root theirs);

}  // namespace lorvex

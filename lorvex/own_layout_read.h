// The reading of the layout lorvex itself writes: a list document scanned
// line by line, with no YAML parser in between.
//
// It takes the documents the writer produces (yaml_write.h): the keys
// "todo", "scheduled" and "done" at the top, each with "[]" or its items
// below it; items bare or as mappings of the item's keys, two columns per
// level; texts in any of the writer's styles, folded or not, "!!binary"
// ones included. Beside that it takes what hand-kept files add: blank lines
// and comment lines ("#" in the first column) between entries, an item's
// keys in another order, and plain texts on one line that the writer would
// quote ("123") or fold (a long line), which read as they stand. Every
// other text must be what the writer writes for that very text at that
// place, byte for byte (AppendScalar, AppendPlain), so a text taken here is
// the one any reading of the writer's output gives.
//
// It never guesses: the first line it does not understand ends it, and the
// caller reads the whole document again the general way (item_events.h,
// yaml_read.h), which keeps every result, error and bound of that reading.
// Anything outside the layout, however valid, goes there: another
// indentation, flow collections, anchors, tags other than "!!binary",
// document markers, keys that name no field, a key given twice, a null
// written out, tabs, a last line without its line feed, nesting deeper than
// kMaxEventDepth.
#pragma once

#include <cstddef>
#include <string_view>

#include "lorvex/item_events.h"

namespace lorvex {

// Reads a list document into `lists`, which must be empty; `expected_items`
// (CountItemLines) reserves the lists. False when the document is not in
// the layout; the lists then hold nothing of use. A document taken here has
// no keys that name no field.
bool ReadOwnLayout(std::string_view bytes, const DocumentLists& lists, size_t expected_items);

// The same over bytes given back by bytes->how as the reading passes them.
// When it answers false and bytes->released is set, the bytes no longer hold
// the document.
bool ReadOwnLayout(ReleasableBytes* bytes, const DocumentLists& lists, size_t expected_items);

}  // namespace lorvex

// The direct reading of list documents and item lists: items decoded from
// libyaml's events as they come, with no node tree in between.
//
// It takes the documents the tool itself writes, and every other document
// made only of plain collections and untagged scalars: the items, their
// fields and subtasks are filled straight from the parser's events, and the
// values of keys that name no list or field are only walked over. Whatever
// needs more than that makes it give up, and the caller reads the document
// again through the node tree (yaml_read.h), which is the reference for
// every result and every error: an anchor, an alias, a tag, a merge key
// ("<<"), nesting deeper than kMaxEventDepth, a value of a kind its place
// does not take (a type error), a "ts" value that does not read, and input
// that is not well-formed. So a document read here is the one the tree
// reading gives, and the hostile-input bounds of the tree reading hold for
// both: this reading copies nothing and expands nothing, and stops at a
// small depth.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "lorvex/keys.h"
#include "lorvex/todo.h"

namespace lorvex {

// Levels of nesting this reading follows (the document's own collection
// being the first); deeper documents go to the tree reading.
inline constexpr int kMaxEventDepth = 64;

// The lists of a list document, filled under the keys "todo", "scheduled"
// and "done".
struct DocumentLists {
  std::vector<Todo>* todo;
  std::vector<Todo>* scheduled;
  std::vector<Todo>* done;
};

// Reads a list document into `lists`, which must be empty. `expected_items`
// is a guess of the number of items (CountItemLines), for reserving the
// lists. When `ignored` is given, the keys that name no field, at the top
// level and in items, are appended to it in document order. False when the
// document needs the tree reading; the lists and *ignored then hold nothing
// of use.
bool DecodeListDocumentEvents(std::string_view bytes, const DocumentLists& lists,
                              size_t expected_items, IgnoredKeys* ignored = nullptr);

// How the bytes the parser has taken in are given back while it reads on.
// The parser copies what it reads into buffers of its own, and the events
// carry copies of their texts, so the bytes behind its read position are
// needed again only by the tree reading, which must then be given them
// anew.
struct ByteRelease {
  // Gives back [data, data + size): its bytes may read as anything after.
  void (*release)(char* data, size_t size) = nullptr;
  // The runs given back begin and end at addresses that are multiples of
  // it (a power of two).
  size_t granule = 1;
  // A run is given back once it is at least this long.
  size_t every = 1;
  // At most this many bytes are handed to the parser at a time; 0 lets it
  // take as many as it asks for, as from a whole buffer, and only then is
  // the answer the whole buffer's in every case: the parser refuses bytes
  // that do not decode as far as it has read ahead, even beyond an
  // explicit end of the document.
  size_t block = 0;
};

// Documents of at least this many bytes are worth giving back as they are
// read; below it the release would only cost calls.
inline constexpr size_t kReleaseFrom = size_t{8} << 20;

// Gives memory back to the system: whole 2 MiB runs (so that a huge page is
// dropped whole, never split) every 4 MiB, which then read as zeros. Safe on
// any buffer of the caller's own whose bytes nothing reads again, whether
// it is a mapping of its own or lies in the heap: only whole pages inside
// the buffer are dropped. Where the page size does not divide 2 MiB,
// nothing is given back.
ByteRelease PageRelease();

// The bytes of a document that the direct reading may give back by `how`.
struct ReleasableBytes {
  char* data;
  size_t size;
  ByteRelease how;
  bool released = false;  // set once any run was given back
};

// DecodeListDocumentEvents over bytes it gives back as it reads them. When
// it answers false and bytes->released is set, the bytes no longer hold the
// document: the caller reads it again for the tree reading.
bool DecodeListDocumentEvents(ReleasableBytes* bytes, const DocumentLists& lists,
                              size_t expected_items, IgnoredKeys* ignored = nullptr);

// Reads an item list (a document that is a sequence, or null or empty) into
// *list, which must be empty, and the keys of its items that name no field
// into *ignored when given. False when the document needs the tree reading;
// *list and *ignored then hold nothing of use.
bool DecodeItemListEvents(std::string_view bytes, std::vector<Todo>* list,
                          IgnoredKeys* ignored = nullptr);

// The number of lines that begin with "- ": in the written form of a
// document or an item list, one per item of its lists (subtasks and the
// lines of longer texts are indented). A guess for other layouts, which
// only costs speed.
size_t CountItemLines(std::string_view bytes);

}  // namespace lorvex

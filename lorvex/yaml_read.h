// The YAML reader: libyaml's event parser turned into a node tree.
//
// Only the first document of the input is read. Plain scalars are resolved to
// their tags (null, bool, int, float, timestamp, str) by the rules the list
// file relies on; anchors and aliases are honoured (an alias becomes a copy),
// and merge keys fold the named mappings in, explicit keys taking precedence.
// Hostile input is bounded: nesting deeper than kMaxDepth, counted on the
// document as its aliases expand it, or aliases whose copies would cost more
// nodes or bytes of text than a budget allows (the document's own size, or a
// few tens of megabytes when that is more), fail with an error instead of
// exhausting the stack or memory; so do tags that a tag handle expands past
// the same budget. So every document the reader accepts, and
// every document written from what it read, reads back within those bounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lorvex/error.h"
#include "lorvex/yaml_node.h"

namespace lorvex::yaml {

inline constexpr int kMaxDepth = 10000;

// Parses the first document of `input` into *root. An input holding no
// document (empty, only comments or blank lines) sets *empty and leaves *root
// a null scalar. Syntax errors read "yaml: line N: <libyaml's description>";
// the reader's own errors are "yaml: unknown anchor 'x' referenced",
// "yaml: anchor 'x' value contains itself", "yaml: document contains
// excessive aliasing", "yaml: document contains excessive tag expansion"
// (tag handles that stand for more text than the budget of alias copies),
// "yaml: exceeded max depth of 10000" and "yaml: line N: map merge requires
// map or sequence of maps as the value". On error *root is a null scalar.
Error Parse(std::string_view input, Node* root, bool* empty);

// The parts of a document a streaming reading hands over.
enum class Stream : uint8_t {
  // The items of a document that is a sequence.
  kSequenceItems,
  // The entries of a document that is a mapping, and the items of the
  // sequences among their values that the sink takes item by item.
  kMappingEntries,
};

// Receives the parts of a document as soon as each is complete, so that the
// tree never holds more than the part being read. A part may be consumed
// (its texts moved out); the reader drops it right after the call.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // kMappingEntries: a sequence begins as the value of `key`. True hands its
  // items to Item() one by one, and the entry to Entry() with the sequence
  // left empty; false keeps the sequence whole for Entry().
  virtual bool StreamList(const Node& key) = 0;
  // A complete item of the document's sequence or of a streamed sequence.
  virtual void Item(Node& item) = 0;
  // kMappingEntries: a complete entry of the document's mapping, in document
  // order. `streamed`: its value is a sequence whose items went to Item().
  virtual void Entry(Node& key, Node& value, bool streamed) = 0;
  // Forget everything handed over so far: the entries come again, in the
  // order of the folded mapping. Happens when the document's mapping holds a
  // merge key ("<<"), whose entries precede the mapping's own.
  virtual void Restart() = 0;
};

// Parse, handing the parts of the document that `shape` names to `sink`
// instead of keeping them in *root, which keeps the rest (an empty sequence
// or mapping when the document has the shape, else the whole document).
// Results and errors are those of Parse; after an error, whatever the sink
// received is of no use. `outer_depth` levels of nesting count as standing
// above the document, for a document whose content is later written into
// another one that many levels down.
Error ParseStreaming(std::string_view input, Stream shape, StreamSink& sink, Node* root,
                     bool* empty, int outer_depth = 0);

}  // namespace lorvex::yaml

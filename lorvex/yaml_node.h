// The node tree the YAML reader builds: scalars, sequences and mappings with
// their resolved tags and line numbers. Aliases are already replaced by copies
// of what they name, and merge keys ("<<") already folded into their mappings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lorvex::yaml {

enum class Kind : uint8_t { kScalar, kSequence, kMapping };

// The resolved tag of a node, as the reader's errors name it ("!!" + name).
enum class Tag : uint8_t {
  kStr,
  kInt,
  kFloat,
  kBool,
  kNull,
  kTimestamp,
  kBinary,
  kMap,
  kSeq,
  kOther
};

// "str", "int", ...; the full tag text for kOther is kept in Node::tag_text.
const char* TagName(Tag tag);

struct Node {
  Kind kind = Kind::kScalar;
  Tag tag = Tag::kNull;
  // True for a plain (unquoted, non-block) scalar without an explicit tag.
  bool plain = false;
  // 1-based line of the node's start.
  int line = 0;
  // A scalar's content as written (a "!!binary" scalar's base64 text, not yet
  // decoded). Empty for collections.
  std::string value;
  // For kOther: the tag as written, a standard one in its "!!" short form
  // ("!custom", "!!merge", "tag:example.com,2000:x").
  std::string tag_text;
  // A sequence's items; a mapping's keys and values, alternating
  // (key0, value0, key1, value1, ...).
  std::vector<Node> children;

  // Copying and destruction work without native recursion, so that trees as
  // deep as the reader allows never exhaust the stack.
  Node() = default;
  Node(const Node& other);
  Node(Node&& other) noexcept = default;
  Node& operator=(const Node& other);
  Node& operator=(Node&& other) noexcept = default;
  ~Node() {
    if (!children.empty()) DestroyChildren();
  }

  bool IsNull() const { return kind == Kind::kScalar && tag == Tag::kNull; }

 private:
  void DestroyChildren();
};

}  // namespace lorvex::yaml

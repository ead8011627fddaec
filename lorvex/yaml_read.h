// The YAML reader: libyaml's event parser turned into a node tree.
//
// Only the first document of the input is read. Plain scalars are resolved to
// their tags (null, bool, int, float, timestamp, str) by the rules the list
// file relies on; anchors and aliases are honoured (an alias becomes a copy),
// and merge keys fold the named mappings in, explicit keys taking precedence.
// Hostile input is bounded: nesting deeper than kMaxDepth, or aliases that
// would expand the tree past a fixed budget, fail with an error instead of
// exhausting the stack or memory.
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
// excessive aliasing", "yaml: exceeded max depth of 10000" and "yaml: line N:
// map merge requires map or sequence of maps as the value". On error *root
// is a null scalar.
Error Parse(std::string_view input, Node* root, bool* empty);

// Resolves the tag a plain scalar with this text gets.
Tag ResolvePlain(std::string_view text);

// Reads a plain integer in the forms ResolvePlain takes as "!!int" (sign,
// decimal, 0x, 0o, leading-zero octal, 0b, "_" between digits) into *value.
// Returns false for other texts and for integers beyond int64_t.
bool ParseInt(std::string_view text, int64_t* value);

// Decodes standard base64 (RFC 4648), ignoring line breaks and spaces.
// Returns false on malformed input.
bool DecodeBase64(std::string_view text, std::string* out);

}  // namespace lorvex::yaml

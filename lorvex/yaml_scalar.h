// What the text of a YAML scalar means: the one place for the rules the
// reader resolves plain scalars by, the number syntax that timestamps read,
// the writer's test of which texts must be quoted, and base64 both ways.
//
// Resolution of a plain scalar (ResolvePlain), the YAML 1.2 core schema:
//   - null: the empty text, "~", "null", "Null", "NULL";
//   - bool: "true", "True", "TRUE", "false", "False", "FALSE";
//   - int: an optional sign, then decimal digits, "0x" and hexadecimal
//     digits, "0o" or a leading "0" and octal digits, or "0b" and binary
//     digits; "_" may stand between two digits and right after a base prefix.
//     Only values that 64 bits hold (-2^63 to 2^64-1, a "+" sign up to
//     2^63-1); a larger one falls to the rules below;
//   - float: [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?, and
//     ".nan", ".NaN", ".NAN", ".inf", ".Inf", ".INF" (those three with a sign);
//   - timestamp: a four-digit year, "-", a month and a day of one or two
//     digits; optionally "T", "t" or blanks, an hour of one or two digits,
//     ":MM:SS", a fraction, and a zone ("Z", or after optional blanks a
//     signed hour with optional ":MM");
//   - str: everything else.
//
// The writer quotes a text that would not read back as a text
// (ReadsAsNonText). That test is the resolution above and, on purpose, a
// little more, so that readers of YAML 1.1 (still common) read the files the
// same way: the words y, n, yes, no, on and off (each also capitalised or in
// capitals), ".Nan", base-60 numbers such as "1:30", integers too large for
// 64 bits, and the merge key "<<". Underscores count only where the
// resolution takes them: "1_" is a text to both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lorvex/yaml_node.h"

namespace lorvex::yaml {

// The tag a plain scalar with this text resolves to: kNull, kBool, kInt,
// kFloat, kTimestamp or kStr.
Tag ResolvePlain(std::string_view text);

// Reads a text that ResolvePlain takes as kInt and that int64_t holds;
// false for any other text.
bool ParseInt(std::string_view text, int64_t* value);

// Reads a text that ResolvePlain takes as kFloat (".inf" and ".nan"
// included); false for any other text and for finite texts beyond the range
// of double ("1e999", "1e-999").
bool ParseFloat(std::string_view text, double* value);

// True when `text`, written plain, would not read back as that text: a
// reader would take it for null, a boolean, a number, a timestamp or a merge
// key (see above).
bool ReadsAsNonText(std::string_view text);

// The standard base64 (RFC 4648) of `bytes`, padded with "=".
std::string EncodeBase64(std::string_view bytes);

// Decodes standard base64, ignoring line breaks and spaces; false on
// malformed input (*out then holds no useful value).
bool DecodeBase64(std::string_view text, std::string* out);

}  // namespace lorvex::yaml

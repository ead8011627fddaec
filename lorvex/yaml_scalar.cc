/*
 * Decides from its text alone what a plain YAML scalar means, and turns integers, floats and
 * base64 into values. ResolvePlain sorts by the first character and leaves whatever may be a
 * number to ResolveNumeric, which tries the grammars in a fixed order. ScanInt is the shared core
 * for integers, and its callers each put their own limit on the result. ReadsAsNonText goes
 * further than ResolvePlain, as it also covers words and number forms that other YAML readers
 * would not take as text. No state is kept between calls.
 */
#include "lorvex/yaml_scalar.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "lorvex/ascii.h"

namespace lorvex::yaml {
namespace {

// ---------------------------------------------------------------------------
// Integers

// The value of c as a digit of base 16 or lower, or -1.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class IntScan { kNoInt, kFits, kTooLarge };

// Reads the integer syntax: optional sign, then decimal, 0x hex, 0o or
// leading-zero octal, or 0b binary digits, "_" allowed between digits and
// right after a base prefix. *magnitude is set when the value fits 64 bits.
IntScan ScanInt(std::string_view s, bool* negative, uint64_t* magnitude) {
  size_t i = 0;
  *negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    *negative = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return IntScan::kNoInt;
  uint64_t base = 10;
  bool after_digit = false;  // a base prefix counts as a digit for "_"
  bool any_digit = false;
  if (s[i] == '0' && i + 1 < s.size()) {
    // Setting bit 0x20 turns a capital into a small letter, so 0X, 0O and 0B work as well.
    const char p = static_cast<char>(s[i + 1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      i += 2;
    } else {
      // 0123 is octal and means 83. 08 fails on the 8 and is no integer, but IsFloat accepts it,
      // so it resolves to a float.
      base = 8;  // the leading zero is a digit of the octal number
      i += 1;
      any_digit = true;
    }
    // Allows 0x_1 and 0_1. A bare 0x is still refused at the end, as any_digit stays false.
    after_digit = true;
  }
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  bool too_large = false;
  for (; i < s.size(); ++i) {
    if (s[i] == '_') {
      if (!after_digit) return IntScan::kNoInt;
      after_digit = false;
      continue;
    }
    const int d = DigitValue(s[i]);
    if (d < 0 || static_cast<uint64_t>(d) >= base) return IntScan::kNoInt;
    const auto ud = static_cast<uint64_t>(d);
    // Tested before multiplying, so nothing wraps. After 1844674407370955161 a 5 gives exactly
    // 2^64-1 and passes, while a 6 is too large. The loop then goes on, since a bad character
    // further along still makes the text no integer.
    if (value > (kMax - ud) / base) {
      too_large = true;
    } else {
      value = value * base + ud;
    }
    after_digit = true;
    any_digit = true;
  }
  if (!any_digit || !after_digit) return IntScan::kNoInt;
  if (too_large) return IntScan::kTooLarge;
  *magnitude = value;
  return IntScan::kFits;
}

constexpr auto kInt64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// An integer that a signed (or, without a sign, an unsigned) 64-bit value
// holds; larger ones are left to the float and str rules.
bool IsInt(std::string_view s) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (ScanInt(s, &negative, &magnitude) != IntScan::kFits) return false;
  // The negative side reaches one further, to -9223372036854775808. Without a sign, values up to
  // 2^64-1 count as integers, although ParseInt refuses those above the signed range.
  if (negative) return magnitude <= kInt64Max + 1;
  if (s[0] == '+') return magnitude <= kInt64Max;
  return true;
}

// ---------------------------------------------------------------------------
// Floats and timestamps

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool IsFloat(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < s.size() && IsAsciiDigit(s[i])) ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      // The count is ignored because digits are optional here: "1." is a float. In the branch
      // above they are required, so a lone point is not.
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

bool IsNaN(std::string_view s) { return s == ".nan" || s == ".NaN" || s == ".NAN"; }

// ".inf" in its three spellings, with an optional sign.
bool IsInfinity(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return s == ".inf" || s == ".Inf" || s == ".INF";
}

bool IsTimestamp(std::string_view s) {
  size_t i = 0;
  // Takes at most max digits and leaves the rest, so a five-digit year fails at the dash expected
  // next.
  auto digits = [&](size_t min, size_t max) {
    size_t n = 0;
    for (; i < s.size() && n < max && IsAsciiDigit(s[i]); ++i) ++n;
    return n >= min;
  };
  auto eat = [&](char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
  };
  auto blanks = [&](size_t j) {
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    return j;
  };
  if (!digits(4, 4) || !eat('-') || !digits(1, 2) || !eat('-') || !digits(1, 2)) return false;
  // A date alone is enough, but once more text follows, hours, minutes and seconds are required.
  // Only the shape is checked, not the calendar.
  if (i == s.size()) return true;
  if (s[i] == 'T' || s[i] == 't') {
    ++i;
  } else if (s[i] == ' ' || s[i] == '\t') {
    i = blanks(i);
  } else {
    return false;
  }
  if (!digits(1, 2) || !eat(':') || !digits(2, 2) || !eat(':') || !digits(2, 2)) return false;
  if (eat('.')) digits(0, s.size());
  if (i == s.size()) return true;
  i = blanks(i);
  if (i < s.size() && s[i] == 'Z') return i + 1 == s.size();
  if (i == s.size() || (s[i] != '+' && s[i] != '-')) return false;
  ++i;
  if (!digits(1, 2)) return false;
  // The offset may be +1, +01 or +01:30, but not +0130, whose last two digits are left over.
  if (eat(':') && !digits(2, 2)) return false;
  return i == s.size();
}

Tag ResolveNumeric(std::string_view s) {
  if (IsNaN(s) || IsInfinity(s)) return Tag::kFloat;
  // The order matters: 12 also fits the float grammar and must be caught as an int first.
  // 18446744073709551616 is too large for IsInt and falls through to float.
  if (IsInt(s)) return Tag::kInt;
  if (IsFloat(s)) return Tag::kFloat;
  if (IsTimestamp(s)) return Tag::kTimestamp;
  return Tag::kStr;
}

// ---------------------------------------------------------------------------
// What YAML 1.1 readers resolve besides

// The words a YAML 1.1 reader takes for booleans, and its spelling of NaN
// beyond the core schema's.
bool IsYaml11Word(std::string_view s) {
  static constexpr std::string_view kWords[] = {"y",  "Y",   "yes", "Yes", "YES", "n",
                                                "N",  "no",  "No",  "NO",  "on",  "On",
                                                "ON", "off", "Off", "OFF", ".Nan"};
  for (std::string_view word : kWords) {
    if (word == s) return true;
  }
  return false;
}

// Base 60 as YAML 1.1 has it: an optional sign, digits, then one or more
// groups of ":" and a number below 60 of one or two digits, then optionally
// a fraction: 1:30, -12:30:45.5.
bool IsSexagesimal(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s.empty() || !IsAsciiDigit(s[0])) return false;
  size_t i = 0;
  while (i < s.size() && IsAsciiDigit(s[i])) ++i;
  int groups = 0;
  while (i < s.size() && s[i] == ':') {
    ++i;
    size_t digits = 0;
    while (i + digits < s.size() && IsAsciiDigit(s[i + digits])) ++digits;
    // 1:30 and 1:5 pass, 1:60 and 1:123 do not. The number before the first colon may have any
    // length.
    if (digits == 0 || digits > 2 || (digits == 2 && s[i] > '5')) return false;
    i += digits;
    ++groups;
  }
  if (groups == 0) return false;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && IsAsciiDigit(s[i]);) ++i;
  }
  return i == s.size();
}

}  // namespace

Tag ResolvePlain(std::string_view text) {
  if (text.empty()) return Tag::kNull;
  // Words such as yes and on reach the default and stay str; ReadsAsNonText is what reports them.
  switch (text[0]) {
    case '~':
      return text.size() == 1 ? Tag::kNull : Tag::kStr;
    case 'n':
    case 'N':
      return text == "null" || text == "Null" || text == "NULL" ? Tag::kNull : Tag::kStr;
    case 't':
    case 'T':
      return text == "true" || text == "True" || text == "TRUE" ? Tag::kBool : Tag::kStr;
    case 'f':
    case 'F':
      return text == "false" || text == "False" || text == "FALSE" ? Tag::kBool : Tag::kStr;
    case '.':
    case '+':
    case '-':
      return ResolveNumeric(text);
    default:
      return IsAsciiDigit(text[0]) ? ResolveNumeric(text) : Tag::kStr;
  }
}

bool ParseInt(std::string_view text, int64_t* value) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (ScanInt(text, &negative, &magnitude) != IntScan::kFits) return false;
  if (negative) {
    // One more is allowed below zero. That magnitude, 2^63, has no positive int64_t to negate, so
    // the minimum is set directly.
    if (magnitude > kInt64Max + 1) return false;
    *value = magnitude == kInt64Max + 1 ? std::numeric_limits<int64_t>::min()
                                        : -static_cast<int64_t>(magnitude);
    return true;
  }
  if (magnitude > kInt64Max) return false;
  *value = static_cast<int64_t>(magnitude);
  return true;
}

bool ParseFloat(std::string_view text, double* value) {
  if (IsNaN(text)) {
    *value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (IsInfinity(text)) {
    *value = text[0] == '-' ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
    return true;
  }
  // Keeps out "inf" and "nan", which from_chars would accept, and guarantees a first character for
  // the lines below.
  if (!IsFloat(text)) return false;
  // from_chars takes no "+" sign.
  const bool negative = text[0] == '-';
  if (text[0] == '+' || negative) text.remove_prefix(1);
  double parsed;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, parsed, std::chars_format::general);
  // A value outside the range of double, such as 1e999, fails here and leaves *value untouched.
  if (ec != std::errc() || ptr != end) return false;
  *value = negative ? -parsed : parsed;
  return true;
}

bool ReadsAsNonText(std::string_view text) {
  // Empty text resolves to null and returns here, so text[0] exists below.
  if (ResolvePlain(text) != Tag::kStr) return true;
  const char c = text[0];
  if (IsAsciiDigit(c) || c == '+' || c == '-' || c == '.') {
    bool negative;
    uint64_t magnitude;
    // Integers too large for 64 bits count too: ResolvePlain calls 0x10000000000000000 a str, but
    // another reader may take it for a number.
    return ScanInt(text, &negative, &magnitude) != IntScan::kNoInt || IsSexagesimal(text) ||
           IsYaml11Word(text);
  }
  return text == "<<" || IsYaml11Word(text);
}

std::string EncodeBase64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto at = [&](size_t k) {
    // Goes through unsigned char, or bytes from 0x80 up could sign-extend and spoil the
    // neighbouring bits.
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 0x3F];
  }
  if (const size_t rest = bytes.size() - i; rest > 0) {
    // Missing bytes become zero bits. "hi" gives 0x686900, then the sextets 26, 6 and 36, hence
    // "aGk=".
    const uint32_t group = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

bool DecodeBase64(std::string_view text, std::string* out) {
  auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // On failure *out may hold the groups decoded so far, so callers must look at the result first.
  out->clear();
  out->reserve(text.size() / 4 * 3);
  uint32_t group = 0;
  int filled = 0;   // sextets in the current group
  int padding = 0;  // "=" seen; only more "=" and blanks may follow
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    // A single sextet has six bits, too few for a byte, so at least two must come before the first
    // "=".
    if (c == '=') {
      // Padding completes a group of two or three sextets.
      if (filled + padding < 2) return false;
      ++padding;
      if (filled + padding > 4) return false;
      continue;
    }
    const int v = sextet(c);
    if (v < 0 || padding > 0) return false;
    group = group << 6 | static_cast<uint32_t>(v);
    if (++filled == 4) {
      out->push_back(static_cast<char>(group >> 16));
      out->push_back(static_cast<char>(group >> 8 & 0xFF));
      out->push_back(static_cast<char>(group & 0xFF));
      group = 0;
      filled = 0;
    }
  }
  // Without padding the text must end on a full group, so "aGk" is refused.
  if (padding == 0) return filled == 0;
  if (filled + padding != 4) return false;
  // Two sextets are 12 bits, one byte and four bits to drop; three are 18, two bytes and two to
  // drop. For "aGk=" group is 106916: shifted by 10 it gives 104, "h", and by 2 with the mask 105,
  // "i".
  if (filled == 2) {
    out->push_back(static_cast<char>(group >> 4));
  } else {
    out->push_back(static_cast<char>(group >> 10));
    out->push_back(static_cast<char>(group >> 2 & 0xFF));
  }
  return true;
}

}  // namespace lorvex::yaml

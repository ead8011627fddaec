// Character classes of the ASCII range, independent of the C locale (which
// <cctype> consults) and safe for any char value, negative ones included.
#pragma once

namespace lorvex {

// '0' to '9'.
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// 'A' to 'Z' and 'a' to 'z'.
constexpr bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace lorvex

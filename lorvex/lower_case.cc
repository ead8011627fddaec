/*
 * Lower-cases UTF-8 text in one pass, handling ASCII bytes directly and decoding, mapping and
 * re-encoding the rest through utf8proc.
 */
#include "lorvex/lower_case.h"

#include <utf8proc.h>

namespace lorvex {

std::string LowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    if (*p < 0x80) {
      out.push_back(static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + ('a' - 'A') : *p));
      ++p;
      --left;
      continue;
    }
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // Skipping one byte keeps the loop advancing, so a truncated "\xe2\x82" yields two U+FFFD, six
    // bytes from two, and out may outgrow its reserve.
    if (n <= 0) {
      cp = 0xFFFD;
      n = 1;
    } else {
      cp = utf8proc_tolower(cp);
    }
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t len = utf8proc_encode_char(cp, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
    p += n;
    left -= n;
  }
  return out;
}

}  // namespace lorvex

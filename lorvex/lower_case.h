// Lower case for comparing texts without regard to letter case, as the
// search of the display and the finding of an item by part of its text do.
#pragma once

#include <string>
#include <string_view>

namespace lorvex {

// Maps every character by the Unicode simple lower-case mapping; a byte
// that is not part of valid UTF-8 becomes U+FFFD.
std::string LowerCase(std::string_view text);

}  // namespace lorvex

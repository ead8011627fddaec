// Durations in nanoseconds, as the two kinds of schedule text write them.
//
// A schedule duration ("90m", "1h30m", "30m1h") is one or more terms, each a
// run of decimal digits followed by one unit letter: h (hours), m (minutes) or
// s (seconds). Units may repeat and come in any order; the terms add up.
//
// The interval after "@every " in a cron expression ("90m", "1.5h", "500ms",
// "-1s") is an optional sign, then one or more terms, each a decimal number
// with an optional fraction (digits on at least one side of the point)
// followed by a unit among ns, us, µs (U+00B5), μs (U+03BC), ms, s, m and h;
// the text "0" alone, with or without a sign, is zero as well. Fraction digits
// beyond the eighteenth are ignored; each term's part below a nanosecond is
// dropped.
//
// For both, a total outside the range of int64 nanoseconds is an error, and
// on an error *nanos is left untouched.
#pragma once

#include <cstdint>
#include <string_view>

#include "lorvex/error.h"

namespace lorvex {

// Reads a schedule duration; at most 2^63-1 nanoseconds (about 292 years).
Error ParseScheduleDuration(std::string_view text, int64_t* nanos);

// Reads the interval of an "@every" cron expression; from -2^63 to 2^63-1
// nanoseconds.
Error ParseEveryInterval(std::string_view text, int64_t* nanos);

}  // namespace lorvex

/*
 * Turns duration text into int64 nanoseconds with two separate readers. ParseScheduleDuration
 * knows one-letter units and sums signed values with overflow-checking builtins.
 * ParseEveryInterval strips a sign, lets TakeIntervalTerm consume one term after another into an
 * unsigned sum, and applies the sign last. Both store a result only after the whole text has been
 * read, and both quote that whole text in an error.
 */
#include "lorvex/duration.h"

#include <limits>
#include <string>
#include <utility>

#include "lorvex/ascii.h"
#include "lorvex/time.h"

namespace lorvex {
namespace {

Error InvalidDuration(std::string_view text) {
  return Error::New("invalid duration \"" + std::string(text) + "\"");
}

Error DurationOutOfRange(std::string_view text) {
  return Error::New("duration out of range \"" + std::string(text) + "\"");
}

// ---- Schedule durations ----

bool ScheduleUnitNanos(char unit, int64_t* nanos) {
  switch (unit) {
    case 'h':
      *nanos = 3600 * kNanosPerSecond;
      return true;
    case 'm':
      *nanos = 60 * kNanosPerSecond;
      return true;
    case 's':
      *nanos = kNanosPerSecond;
      return true;
    default:
      return false;
  }
}

// ---- Intervals of "@every" ----

// Magnitudes are summed unsigned so that -2^63, whose magnitude no int64
// holds, can be read.
constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;

// The name must match in full, so "ms" is never taken for "m" and the order of the table does not
// matter. *nanos is set only on a match.
bool IntervalUnitNanos(std::string_view unit, uint64_t* nanos) {
  static constexpr std::pair<std::string_view, uint64_t> kUnits[] = {
      {"ns", 1},           {"us", 1000},      {"\xC2\xB5s", 1000},  // U+00B5 micro sign
      {"\xCE\xBCs", 1000},                                          // U+03BC Greek small letter mu
      {"ms", 1000000},     {"s", 1000000000}, {"m", 60000000000},  {"h", 3600000000000},
  };
  for (const auto& [name, value] : kUnits) {
    if (unit == name) {
      *nanos = value;
      return true;
    }
  }
  return false;
}

// One term at the front of *s ("1.5h"): adds its nanoseconds to *total and
// removes it from *s; false on a malformed term or a total beyond 2^63.
bool TakeIntervalTerm(std::string_view* s, uint64_t* total) {
  uint64_t whole = 0;
  size_t i = 0;
  for (; i < s->size() && IsAsciiDigit((*s)[i]); ++i) {
    const auto digit = static_cast<uint64_t>((*s)[i] - '0');
    // Keeps whole * 10 + digit at or below 2^63: after 922337203685477580 an 8 still passes and a
    // 9 fails.
    if (whole > (kMaxMagnitude - digit) / 10) return false;
    whole = whole * 10 + digit;
  }
  bool has_digits = i > 0;
  // Up to 18 fraction digits count; later ones are far below a nanosecond.
  uint64_t fraction = 0;
  uint64_t scale = 1;
  if (i < s->size() && (*s)[i] == '.') {
    for (++i; i < s->size() && IsAsciiDigit((*s)[i]); ++i) {
      has_digits = true;
      if (scale < 1000000000000000000) {
        fraction = fraction * 10 + static_cast<uint64_t>((*s)[i] - '0');
        scale *= 10;
      }
    }
  }
  if (!has_digits) return false;
  // The unit runs up to the next digit or point, so "1h 2m" has the unit "h " and fails, and a
  // bare "1" fails on an empty one.
  const size_t unit_start = i;
  while (i < s->size() && !IsAsciiDigit((*s)[i]) && (*s)[i] != '.') ++i;
  uint64_t unit;
  if (!IntervalUnitNanos(s->substr(unit_start, i - unit_start), &unit)) return false;
  s->remove_prefix(i);

  if (whole > kMaxMagnitude / unit) return false;
  uint64_t term = whole * unit;
  // fraction < 10^18 and unit < 2^42, so the product fits in 128 bits.
  __extension__ using Wide = unsigned __int128;
  // For "1.5h" this adds 5 * 3600000000000 / 10, half an hour.
  term += static_cast<uint64_t>(static_cast<Wide>(fraction) * unit / scale);
  // *total stays at or below 2^63, so this subtraction cannot wrap.
  if (term > kMaxMagnitude - *total) return false;
  *total += term;
  return true;
}

}  // namespace

Error ParseScheduleDuration(std::string_view text, int64_t* nanos) {
  if (text.empty()) return InvalidDuration(text);
  int64_t total = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    int64_t count = 0;
    for (; i < text.size() && IsAsciiDigit(text[i]); ++i) {
      if (__builtin_mul_overflow(count, 10, &count) ||
          __builtin_add_overflow(count, text[i] - '0', &count)) {
        return DurationOutOfRange(text);
      }
    }
    int64_t unit;
    // The end test must come before text[i] is read.
    if (i == start || i == text.size() || !ScheduleUnitNanos(text[i], &unit)) {
      return InvalidDuration(text);
    }
    ++i;
    int64_t term;
    if (__builtin_mul_overflow(count, unit, &term) || __builtin_add_overflow(total, term, &total)) {
      return DurationOutOfRange(text);
    }
  }
  *nanos = total;
  return Error();
}

Error ParseEveryInterval(std::string_view text, int64_t* nanos) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Needed because a number without a unit is otherwise malformed, as "0.0" still is.
  if (s == "0") {
    *nanos = 0;
    return Error();
  }
  // A sign alone would otherwise skip the loop and count as zero.
  if (s.empty()) return InvalidDuration(text);
  uint64_t total = 0;
  while (!s.empty()) {
    if (!TakeIntervalTerm(&s, &total)) return InvalidDuration(text);
  }
  if (negative) {
    // -2^63 is representable, +2^63 is not.
    *nanos =
        total == kMaxMagnitude ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(total);
    return Error();
  }
  if (total == kMaxMagnitude) return DurationOutOfRange(text);
  *nanos = static_cast<int64_t>(total);
  return Error();
}

}  // namespace lorvex

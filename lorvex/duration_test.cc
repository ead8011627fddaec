/*
 * Runs both duration readers over tables of text. Good rows give the exact count of nanoseconds,
 * bad rows the beginning of the message. Each loop first sets the output to a marker value, so
 * that a missing write on success or a stray write on error shows. Rows close to the int64 limits
 * pin down where a value stops being accepted.
 */
#include "lorvex/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace lorvex {
namespace {

constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinInt64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMinute = 60000000000;

struct GoodCase {
  std::string text;
  int64_t nanos;
};

// An error case and the start of its message.
struct BadCase {
  std::string text;
  // Compared as a prefix, so a row may leave out the quoted text and state only the kind of error.
  const char* message;
};

// The row with many leading zeros shows that the value is limited, not the number of digits.
// 9223372036 is the largest count of whole seconds that fits, and 2562047h47m16s reaches the same
// figure through a sum.
TEST(ScheduleDurationTest, AddsUpTermsOfHoursMinutesAndSeconds) {
  for (const GoodCase& c : {
           GoodCase{"1h30m", 90 * kMinute},
           GoodCase{"30m1h", 90 * kMinute},
           GoodCase{"90m", 90 * kMinute},
           GoodCase{"1h1h", 120 * kMinute},
           GoodCase{"1s1m1s", kMinute + 2000000000},
           GoodCase{"0s", 0},
           GoodCase{"0000000000000000000000001s", 1000000000},
           GoodCase{"9223372036s", 9223372036000000000},
           GoodCase{"2562047h47m16s", 9223372036000000000},
       }) {
    // No row expects -1, so a reader that reports success without writing fails even for "0s".
    int64_t nanos = -1;
    const Error e = ParseScheduleDuration(c.text, &nanos);
    EXPECT_TRUE(e.ok()) << c.text << ": " << e.text();
    EXPECT_EQ(nanos, c.nanos) << c.text;
  }
}

// "10ms" fails because m is read as minutes and the s after it has no digits. The out-of-range
// rows overflow at different steps: the twenty nines while digits are read, 9223372037s when
// multiplied by its unit, 2562047h47m17s only when the last term is added.
TEST(ScheduleDurationTest, Errors) {
  for (const BadCase& c : {
           BadCase{"", "invalid duration \"\""},
           BadCase{"1d", "invalid duration \"1d\""},
           BadCase{"2w", "invalid duration"},
           BadCase{"1h1d", "invalid duration"},
           BadCase{"h", "invalid duration"},
           BadCase{"1", "invalid duration"},
           BadCase{"1hh", "invalid duration"},
           BadCase{"1.5h", "invalid duration"},
           BadCase{"10ms", "invalid duration"},
           BadCase{"-1s", "invalid duration"},
           BadCase{"9223372037s", "duration out of range \"9223372037s\""},
           BadCase{"2562047h47m17s", "duration out of range"},
           BadCase{"99999999999999999999s", "duration out of range"},
           BadCase{"153722867281m1s", "duration out of range"},
       }) {
    int64_t nanos = 42;
    const Error e = ParseScheduleDuration(c.text, &nanos);
    EXPECT_EQ(e.text().substr(0, std::string(c.message).size()), c.message)
        << '"' << c.text << "\": " << e.text();
    EXPECT_EQ(nanos, 42) << c.text;
  }
}

// "+2h45m30.5s" is 7200 + 2700 + 30.5 seconds. The last row is accepted although its magnitude
// does not fit in int64.
TEST(EveryIntervalTest, ParsesSignsFractionsAndEveryUnit) {
  for (const GoodCase& c : {
           GoodCase{"0", 0},
           GoodCase{"+0", 0},
           GoodCase{"-0", 0},
           GoodCase{"0s", 0},
           GoodCase{"1ns", 1},
           GoodCase{"1us", 1000},
           GoodCase{"1\xC2\xB5s", 1000},
           GoodCase{"1\xCE\xBCs", 1000},
           GoodCase{"500ms", 500000000},
           GoodCase{"90m", 90 * kMinute},
           GoodCase{"1h30m", 90 * kMinute},
           GoodCase{"30m1h", 90 * kMinute},
           GoodCase{"1.5h", 90 * kMinute},
           GoodCase{".5s", 500000000},
           GoodCase{"1.s", 1000000000},
           GoodCase{"-1.5s", -1500000000},
           GoodCase{"+2h45m30.5s", 9930500000000},
           GoodCase{"0.000000001s", 1},
           GoodCase{"0.0000000019s", 1},
           GoodCase{"1.0000000000000000009h", 3600000000000},
           GoodCase{"9223372036854775807ns", kMaxInt64},
           GoodCase{"2562047h47m16.854775807s", kMaxInt64},
           GoodCase{"-9223372036854775808ns", kMinInt64},
       }) {
    int64_t nanos = -42;
    const Error e = ParseEveryInterval(c.text, &nanos);
    EXPECT_TRUE(e.ok()) << c.text << ": " << e.text();
    EXPECT_EQ(nanos, c.nanos) << c.text;
  }
}

// "3000000h" exceeds the 2562047 whole hours that fit, so it fails inside its term. In the last
// row each term is 2^63: an unchecked unsigned 64-bit sum would wrap around to 0 and pass for a
// valid zero.
TEST(EveryIntervalTest, Errors) {
  for (const BadCase& c : {
           BadCase{"", "invalid duration \"\""},
           BadCase{"+", "invalid duration \"+\""},
           BadCase{"-", "invalid duration"},
           BadCase{"1", "invalid duration \"1\""},
           BadCase{"0.0", "invalid duration"},
           BadCase{"1x", "invalid duration"},
           BadCase{"1d", "invalid duration"},
           BadCase{"h", "invalid duration"},
           BadCase{".s", "invalid duration"},
           BadCase{"1h 2m", "invalid duration"},
           BadCase{" 1h", "invalid duration"},
           BadCase{"1.5.5s", "invalid duration"},
           BadCase{"1hm", "invalid duration"},
           BadCase{"1H", "invalid duration"},
           // +2^63 only just misses; terms and sums beyond it are malformed.
           BadCase{"9223372036854775808ns", "duration out of range \"9223372036854775808ns\""},
           BadCase{"2562047h47m16.854775808s", "duration out of range"},
           BadCase{"-9223372036854775809ns", "invalid duration"},
           BadCase{"99999999999999999999ns", "invalid duration"},
           BadCase{"3000000h", "invalid duration"},
           BadCase{"9223372036854775808ns9223372036854775808ns", "invalid duration"},
       }) {
    int64_t nanos = 42;
    const Error e = ParseEveryInterval(c.text, &nanos);
    EXPECT_EQ(e.text().substr(0, std::string(c.message).size()), c.message)
        << '"' << c.text << "\": " << e.text();
    EXPECT_EQ(nanos, 42) << c.text;
  }
}

}  // namespace
}  // namespace lorvex

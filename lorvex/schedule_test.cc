/*
 * Checks how a schedule text is sorted into its kind, which next time it yields from a given base,
 * and whether that time has already passed. Most tests run a table of texts through Next,
 * ScheduleTriggered or ClassifySchedule and compare the answer with a fixed value. They share the
 * process-wide local zone, set to Berlin during static initialization, so the expected offsets are
 * Berlin's unless a case names another zone. Tests of Next pass their base explicitly, while
 * ScheduleTriggered reads the real clock, so its cases use moments far in the past or future.
 */
#include "lorvex/schedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "lorvex/time_testing.h"

namespace lorvex {
namespace {

using timetest::At;
using timetest::Show;
using timetest::Zone;

// Dates and due times are read in the local zone, which LocalZone() loads
// once, on first use: set it before any test runs.
const bool kLocalZoneIsBerlin = [] { return setenv("TZ", "Europe/Berlin", 1) == 0; }();

constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinInt64 = std::numeric_limits<int64_t>::min();

TEST(ScheduleTest, LocalZoneIsSetBeforeUse) {
  ASSERT_TRUE(kLocalZoneIsBerlin);
  // Fails if something loaded the local zone before TZ was set, in which case the Berlin offsets
  // expected below would not hold either.
  EXPECT_EQ(LocalZone().name(), "Europe/Berlin");
}

TEST(ScheduleTest, NeverIsTheFixedLastTime) {
  // 784351576412 whole days of 86400 seconds, plus 3661 seconds for the time of day 01:01:01.
  EXPECT_EQ(never().unix_seconds(), 67767976202000461);
  EXPECT_EQ(never().nanos(), 1);
  EXPECT_EQ(never().In(cctz::utc_time_zone()).Civil(),
            cctz::civil_second(2147483647, 1, 1, 1, 1, 1));
}

// Lists its values in the same order as ScheduleKind, because the factory test compares the two
// enums as integers. A kind added or moved in one must be added or moved in the other.
enum class Kind { kNever, kDuration, kDue, kDate, kCron };

// Tells the kind from the dynamic type of the scheduler. Whatever matches none of the four casts
// counts as cron, so a new scheduler class needs its own line here or it will pass for cron.
Kind KindOf(const scheduler& s) {
  if (dynamic_cast<const scheduleNever*>(&s) != nullptr) return Kind::kNever;
  if (dynamic_cast<const scheduleDuration*>(&s) != nullptr) return Kind::kDuration;
  if (dynamic_cast<const scheduleDue*>(&s) != nullptr) return Kind::kDue;
  if (dynamic_cast<const scheduleEZDate*>(&s) != nullptr) return Kind::kDate;
  return Kind::kCron;
}

TEST(ScheduleTest, FactoryChoosesTheKindInOrder) {
  struct Case {
    // A std::string rather than a C string because one case holds a NUL byte: std::string("1h\0",
    // 3) keeps all three bytes, and the third, being no digit, breaks the duration shape and sends
    // the text to cron.
    std::string text;
    Kind kind;
  };
  for (const Case& c : {
           // The shape alone decides, before any value is checked. "1d" is digits closed by a
           // lower-case letter, so it stays a duration though its parser rejects it; in "10ms" the
           // m closes the run and the s has no digits before it, so the text falls through to
           // cron.
           Case{"", Kind::kNever},
           Case{"90m", Kind::kDuration},
           Case{"30m1h", Kind::kDuration},
           Case{"1d", Kind::kDuration},  // unusable, but not cron
           Case{"0s", Kind::kDuration},
           Case{"20240102", Kind::kDue},
           Case{"0", Kind::kDue},
           Case{"2024-01-02", Kind::kDate},
           Case{"2024-01-02T07", Kind::kDate},
           Case{"2023-02-29", Kind::kDate},  // unusable, but not cron
           Case{"1.5h", Kind::kCron},
           Case{"10ms", Kind::kCron},
           Case{"1H", Kind::kCron},
           Case{"72h\n", Kind::kCron},
           Case{"123\n", Kind::kCron},
           Case{"2024-01-02\n", Kind::kCron},
           Case{" 90m", Kind::kCron},
           Case{"2024-1-02", Kind::kCron},
           Case{"2024-01-02T7", Kind::kCron},
           Case{std::string("1h\0", 3), Kind::kCron},
           Case{"1h\xe9", Kind::kCron},
           Case{"0 9 * * *", Kind::kCron},
       }) {
    // The factory and ClassifySchedule are checked side by side, so a factory case that builds the
    // wrong class shows up even when the classification is right.
    EXPECT_EQ(KindOf(*schedulerFactory(c.text)), c.kind) << '"' << c.text << '"';
    EXPECT_EQ(static_cast<int>(ClassifySchedule(c.text)), static_cast<int>(c.kind))
        << '"' << c.text << '"';
  }
}

// The parsed cron text is kept per text, never its answer: the same text
// counted from other times, and again, answers anew.
TEST(ScheduleTest, CronKeptPerTextNotPerAnswer) {
  // One second past the epoch instead of 0, since a timestamp of 0 would be read as the current
  // time.
  constexpr int64_t k1970 = 1;
  constexpr int64_t k2100 = 4102444800;
  // The first round fills this thread's cache and the second reads from it. The failed parse of
  // the bogus text is cached too, as an empty optional, and must still answer false.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(ScheduleTriggered("0 0 1 1 *", k1970)) << round;
    EXPECT_FALSE(ScheduleTriggered("0 0 1 1 *", k2100)) << round;
    EXPECT_FALSE(ScheduleTriggered("0 0 1 1 bogus", k1970)) << round;
  }
}

TEST(ScheduleTest, DueValuesSaturate) {
  struct Case {
    const char* text;
    int64_t due;
  };
  for (const Case& c : {
           // The limit itself is reached exactly. One more overflows in the last addition:
           // 922337203685477580 times 10 still fits, but adding 8 does not. The 26 nines overflow
           // earlier, in the multiplication. Leading zeros keep the value at 0, so the length of
           // the text does not matter.
           Case{"20240102", 20240102},
           Case{"007", 7},
           Case{"9223372036854775807", kMaxInt64},
           Case{"9223372036854775808", kMaxInt64},
           Case{"0009223372036854775808", kMaxInt64},
           Case{"99999999999999999999999999", kMaxInt64},
       }) {
    ASSERT_NE(dynamic_cast<const scheduleDue*>(schedulerFactory(c.text).get()), nullptr) << c.text;
    Time next;
    ASSERT_TRUE(Next(c.text, Time(), &next).ok()) << c.text;
    EXPECT_EQ(next.unix_seconds(), c.due) << c.text;
    EXPECT_EQ(next.nanos(), 0) << c.text;
  }
}

TEST(ScheduleTest, DueValueZeroIsTheCurrentSecond) {
  const int64_t before = Now().unix_seconds();
  Time next;
  ASSERT_TRUE(Next("0000", Time(), &next).ok());
  // The clock moves during the test, so the result is bracketed by a reading taken before the call
  // and one taken after it.
  EXPECT_GE(next.unix_seconds(), before);
  EXPECT_LE(next.unix_seconds(), Now().unix_seconds());
  EXPECT_EQ(next.nanos(), 0);
}

TEST(ScheduleTest, DueTimeIgnoresTheBase) {
  Time next;
  ASSERT_TRUE(Next("20240102", Time(), &next).ok());
  // The digits look like a date but count seconds: 20240102 is 234 days and 22502 seconds, which
  // is 06:15:02 UTC on August 23, 1970, or 07:15:02 in Berlin.
  EXPECT_EQ(Show(next), "1970-08-23T07:15:02+01:00");
}

TEST(ScheduleTest, DurationCountsFromTheBase) {
  const Time base(At("2024-05-06T10:00:00+02:00", LocalZone()).unix_seconds(), 250, LocalZone());
  Time next;
  ASSERT_TRUE(Next("1h30m", base, &next).ok());
  EXPECT_EQ(Show(next), "2024-05-06T11:30:00+02:00");
  // The base's nanoseconds are carried through the addition, not truncated.
  EXPECT_EQ(next.nanos(), 250);
  ASSERT_TRUE(Next("0s", base, &next).ok());
  EXPECT_EQ(next, base);
  // Past the last representable second.
  EXPECT_FALSE(Next("1h", Time(kMaxInt64 - 10, 0, LocalZone()), &next).ok());
  // Classified as a duration by its shape, so the error comes from the duration parser and cron is
  // not tried.
  EXPECT_FALSE(Next("1d", base, &next).ok());
}

TEST(ScheduleTest, DatesInTheGivenZone) {
  struct Case {
    const char* text;
    const char* zone;
    const char* want;  // empty: an error
  };
  for (const Case& c : {
           Case{"2024-01-02", "Europe/Berlin", "2024-01-02T00:00:00+01:00"},
           Case{"2024-01-02T07", "Europe/Berlin", "2024-01-02T07:00:00+01:00"},
           Case{"2024-07-01T23", "Europe/Berlin", "2024-07-01T23:00:00+02:00"},
           Case{"2024-01-02T07", "America/New_York", "2024-01-02T07:00:00-05:00"},
           Case{"2024-02-29", "Europe/Berlin", "2024-02-29T00:00:00+01:00"},
           Case{"2000-02-29", "Europe/Berlin", "2000-02-29T00:00:00+01:00"},
           Case{"2024-12-31T00", "Europe/Berlin", "2024-12-31T00:00:00+01:00"},
           // Skipped hours resolve to the start of the gap, repeated ones to
           // the earlier instant.
           Case{"2024-03-31T02", "Europe/Berlin", "2024-03-31T03:00:00+02:00"},
           Case{"2024-10-27T02", "Europe/Berlin", "2024-10-27T02:00:00+02:00"},
           Case{"2024-03-10T02", "America/New_York", "2024-03-10T03:00:00-04:00"},
           Case{"2024-11-03T01", "America/New_York", "2024-11-03T01:00:00-04:00"},
           Case{"2023-02-29", "Europe/Berlin", ""},
           Case{"1900-02-29", "Europe/Berlin", ""},
           Case{"2024-13-01", "Europe/Berlin", ""},
           Case{"2024-00-10", "Europe/Berlin", ""},
           Case{"2024-04-31", "Europe/Berlin", ""},
           Case{"2024-01-00", "Europe/Berlin", ""},
           Case{"2024-01-01T24", "Europe/Berlin", ""},
       }) {
    Time next;
    // Builds the scheduler directly, since the factory takes no zone and uses the local one.
    const Error e = scheduleEZDate(c.text, Zone(c.zone)).next(Time(), &next);
    if (*c.want == '\0') {
      EXPECT_FALSE(e.ok()) << c.text;
    } else {
      ASSERT_TRUE(e.ok()) << c.text << ": " << e.text();
      EXPECT_EQ(Show(next), c.want) << c.text;
    }
  }
}

TEST(ScheduleTest, DatesFromTheFactoryAreLocal) {
  Time next;
  ASSERT_TRUE(Next("2024-03-31T02", Time(), &next).ok());
  EXPECT_EQ(Show(next), "2024-03-31T03:00:00+02:00");
  EXPECT_FALSE(Next("2024-01-01T24", Time(), &next).ok());
}

TEST(ScheduleTest, CronCountsFromTheBase) {
  const Time base = At("2024-05-06T09:00:00+02:00", LocalZone());
  Time next;
  ASSERT_TRUE(Next("0 9 * * *", base, &next).ok());
  // The base is itself an occurrence, and the next one must lie strictly after it, hence the
  // following day.
  EXPECT_EQ(Show(next), "2024-05-07T09:00:00+02:00");
  ASSERT_TRUE(Next("TZ=UTC 0 9 * * *", base, &next).ok());
  // The base is 07:00 UTC, so 09:00 UTC is still ahead that day; the result is shown in the base's
  // zone, as 11:00.
  EXPECT_EQ(Show(next), "2024-05-06T11:00:00+02:00");
  ASSERT_TRUE(Next("@every 90m", base, &next).ok());
  EXPECT_EQ(Show(next), "2024-05-06T10:30:00+02:00");
  ASSERT_TRUE(Next("0 0 30 2 *", base, &next).ok());
  // February 30 parses but does not occur, which gives the zero time without an error.
  EXPECT_TRUE(next.IsZero());
  // The previous call left next at zero. A non-zero value is put in first, so that the check below
  // proves the failing parse wrote the zero time itself.
  next = base;
  EXPECT_FALSE(Next("1.5h", base, &next).ok());
  EXPECT_TRUE(next.IsZero());
}

TEST(ScheduleTest, NeverKindIgnoresTheBase) {
  Time next;
  // No addition takes place for this kind, so a base at the last second cannot overflow.
  ASSERT_TRUE(Next("", Time(kMaxInt64, 0, LocalZone()), &next).ok());
  EXPECT_EQ(next, never());
}

TEST(ScheduleTest, DueTest) {
  // A past timestamp: 2024-01-01T00:00:00Z.
  constexpr int64_t kPast = 1704067200;
  struct Case {
    const char* schedule;
    int64_t ts;
    bool due;
  };
  // A failed evaluation and a time still ahead both give false, while the zero time lies in the
  // past and gives true. That is why "0 0 30 2 *" is due but "1d" is not. At the largest timestamp
  // "1h" fails in the addition and is not due; at the smallest its sum is long past.
  for (const Case& c : {
           // No schedule: never due.
           Case{"", 0, false},
           Case{"", kPast, false},
           Case{"", kMinInt64, false},
           // A due time of 0 is the current second: due at once.
           Case{"0", 0, true},
           Case{"000", kPast, true},
           // Zero duration: the timestamp itself.
           Case{"0s", kPast, true},
           // With no timestamp the base is now: not yet due.
           Case{"1h", 0, false},
           Case{"0 9 * * *", 0, false},
           Case{"@every 1s", 0, false},
           Case{"1h", kPast, true},
           Case{"0 9 * * *", kPast, true},
           Case{"TZ=UTC 0 9 * * *", kPast, true},
           Case{"@every 1h", kPast, true},
           // Past due times and dates, whatever the timestamp.
           Case{"20240102", 0, true},
           Case{"2024-01-02", 0, true},
           Case{"2024-01-02T07", kPast, true},
           Case{"99999999999", 0, false},
           Case{"2999-01-01", kPast, false},
           // No occurrence in the horizon: the zero time, due at once.
           Case{"0 0 30 2 *", 0, true},
           Case{"0 0 , * *", kPast, true},
           // Unusable schedules.
           Case{"1d", kPast, false},
           Case{"1d", kMinInt64, false},
           Case{"2023-02-29", kPast, false},
           Case{"1.5h", kPast, false},
           Case{"10ms", kPast, false},
           Case{"0 9 * * 7", kPast, false},
           Case{"@Daily", kPast, false},
           Case{"TZ=UTC", kPast, false},
           // The ends of the range.
           Case{"9223372036854775808", 0, false},
           Case{"1h", kMaxInt64, false},
           Case{"1h", kMinInt64, true},
           Case{"0 9 * * *", kMinInt64, true},
           Case{"0 9 * * *", kMaxInt64, true},
           Case{"@every 1h", kMaxInt64, false},
       }) {
    EXPECT_EQ(ScheduleTriggered(c.schedule, c.ts), c.due) << '"' << c.schedule << "\" ts " << c.ts;
  }
}

// The quick answer to "can it be evaluated" is Next's own, for every kind,
// the texts that fail included, at an ordinary base and at the end of the
// range (where a duration overflows).
TEST(ScheduleTest, HasNextAgreesWithNext) {
  const char* const schedules[] = {
      "",
      "90m",
      "1h30m",
      "0s",
      "99999999999999999999h",
      "4102444800",
      "0",
      "2024-01-02",
      "2024-01-02T07",
      "2024-02-30",
      "2023-02-29",
      "2024-01-02T24",
      "0 9 * * 1-5",
      "@weekly",
      "@every 90m",
      "TZ=Europe/Berlin 30 8 * * *",
      "0 0 30 2 *",
      "61 * * * *",
      "bogus",
      "TZ=Nowhere/City * * * * *",
  };
  // Ten seconds before the end of the range, "90m" overflows while "0s" still fits, so one
  // duration kind gives both answers there.
  const Time bases[] = {Time(1704067200, 0, LocalZone()), Time(kMaxInt64 - 10, 0, LocalZone())};
  for (int round = 0; round < 2; ++round) {  // the second round meets the parsed crons kept
    for (const char* schedule : schedules) {
      for (const Time& base : bases) {
        Time next;
        // Compares the two functions with each other, not with a fixed answer, so a change that
        // shifts both alike passes here and has to be caught by the tests above.
        EXPECT_EQ(ScheduleHasNext(schedule, base), Next(schedule, base, &next).ok())
            << '"' << schedule << "\" at " << base.unix_seconds();
      }
    }
  }
}

}  // namespace
}  // namespace lorvex

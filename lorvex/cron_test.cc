#include "lorvex/cron.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>

#include "lorvex/time_testing.h"

namespace lorvex {
namespace {

using timetest::At;
using timetest::Show;
using timetest::Zone;

// Expressions without a zone prefix are read in the local zone, which
// LocalZone() loads once, on first use: set it before any test runs.
const bool kLocalZoneIsNewYork = [] { return setenv("TZ", "America/New_York", 1) == 0; }();

CronSchedule MustParse(const std::string& expr) {
  CronSchedule cron;
  const Error e = CronSchedule::Parse(expr, &cron);
  EXPECT_TRUE(e.ok()) << expr << ": " << e.text();
  return cron;
}

TEST(CronTest, LocalZoneIsSetBeforeUse) {
  ASSERT_TRUE(kLocalZoneIsNewYork);
  EXPECT_EQ(LocalZone().name(), "America/New_York");
}

struct NextCase {
  const char* expr;
  const char* zone;  // of the base time and the result
  const char* base;
  const char* want;
};

class CronNextTest : public testing::TestWithParam<NextCase> {};

TEST_P(CronNextTest, FindsTheNextOccurrence) {
  const NextCase& c = GetParam();
  const CronSchedule cron = MustParse(c.expr);
  EXPECT_EQ(Show(cron.Next(At(c.base, Zone(c.zone))).In(Zone(c.zone))), c.want)
      << c.expr << " after " << c.base;
  // The result is shown in the zone of the base time.
  EXPECT_EQ(Show(cron.Next(At(c.base, Zone(c.zone)))), c.want);
}

constexpr char kNY[] = "America/New_York";
constexpr char kBerlin[] = "Europe/Berlin";
constexpr char kUTC[] = "UTC";

INSTANTIATE_TEST_SUITE_P(
    Fields, CronNextTest,
    testing::Values(
        // Strictly after the base: on an occurrence, the next one.
        NextCase{"0 9 * * *", kNY, "2024-05-06T09:00:00-04:00", "2024-05-07T09:00:00-04:00"},
        NextCase{"0 9 * * *", kNY, "2024-05-06T08:59:59-04:00", "2024-05-06T09:00:00-04:00"},
        NextCase{"? ? ? ? ?", kNY, "2024-05-06T10:00:30-04:00", "2024-05-06T10:01:00-04:00"},
        // Weekday ranges and names; Friday to Monday.
        NextCase{"0 9 * * 1-5", kNY, "2024-05-10T10:00:00-04:00", "2024-05-13T09:00:00-04:00"},
        NextCase{"0 9 * * mon-fri", kNY, "2024-05-10T10:00:00-04:00", "2024-05-13T09:00:00-04:00"},
        NextCase{"0 9 * * MON-Fri", kNY, "2024-05-10T10:00:00-04:00", "2024-05-13T09:00:00-04:00"},
        NextCase{"0 0 * * 0", kNY, "2024-05-06T00:00:00-04:00", "2024-05-12T00:00:00-04:00"},
        NextCase{"0 0 * * sun", kNY, "2024-05-06T00:00:00-04:00", "2024-05-12T00:00:00-04:00"},
        // Both day fields restricted: either matches. Oct 11 2024 is a
        // Friday, Oct 13 a Sunday.
        NextCase{"0 0 13 * 5", kNY, "2024-10-05T00:00:00-04:00", "2024-10-11T00:00:00-04:00"},
        NextCase{"0 0 13 * 5", kNY, "2024-10-11T00:00:00-04:00", "2024-10-13T00:00:00-04:00"},
        NextCase{"0 0 13 * *", kNY, "2024-10-05T00:00:00-04:00", "2024-10-13T00:00:00-04:00"},
        NextCase{"0 0 * * 5", kNY, "2024-10-11T00:00:00-04:00", "2024-10-18T00:00:00-04:00"},
        // "*/1" is unrestricted, "*/2" (odd days) is not.
        NextCase{"0 0 */1 * 5", kNY, "2024-10-05T00:00:00-04:00", "2024-10-11T00:00:00-04:00"},
        NextCase{"0 0 */2 * 5", kNY, "2024-10-05T00:00:00-04:00", "2024-10-07T00:00:00-04:00"},
        NextCase{"0 0 ? * 5", kNY, "2024-10-05T00:00:00-04:00", "2024-10-11T00:00:00-04:00"},
        // Steps; a single value with a step runs to the end of the span.
        NextCase{"5/15 * * * *", kNY, "2024-05-06T10:36:00-04:00", "2024-05-06T10:50:00-04:00"},
        NextCase{"5/15 * * * *", kNY, "2024-05-06T10:50:00-04:00", "2024-05-06T11:05:00-04:00"},
        NextCase{"*/20 8-10/2 * * *", kNY, "2024-05-06T08:41:00-04:00",
                 "2024-05-06T10:00:00-04:00"},
        NextCase{"0 0 1 jan,JUL *", kNY, "2024-02-01T00:00:00-05:00", "2024-07-01T00:00:00-04:00"},
        NextCase{"1,,2 * * * *", kNY, "2024-05-06T10:01:00-04:00", "2024-05-06T10:02:00-04:00"},
        // Feb 29 in the next leap year; the horizon ends with the fifth
        // calendar year after the start (2100 is no leap year).
        NextCase{"TZ=UTC 0 0 29 2 *", kUTC, "2024-03-01T00:00:00+00:00",
                 "2028-02-29T00:00:00+00:00"},
        NextCase{"TZ=UTC 0 0 29 2 *", kUTC, "2099-03-01T00:00:00+00:00",
                 "2104-02-29T00:00:00+00:00"},
        NextCase{"TZ=UTC 0 0 29 2 *", kUTC, "2098-03-01T00:00:00+00:00", "zero"},
        NextCase{"0 0 30 2 *", kNY, "2024-01-01T00:00:00-05:00", "zero"},
        NextCase{"0 0 , * *", kNY, "2024-01-01T00:00:00-05:00", "zero"}));

INSTANTIATE_TEST_SUITE_P(
    Zones, CronNextTest,
    testing::Values(
        NextCase{"TZ=UTC 0 9 * * *", kNY, "2024-05-06T06:00:00-04:00", "2024-05-07T05:00:00-04:00"},
        NextCase{"TZ= 0 9 * * *", kNY, "2024-05-06T06:00:00-04:00", "2024-05-07T05:00:00-04:00"},
        NextCase{"TZ=Local 0 9 * * *", kUTC, "2024-05-06T12:00:00+00:00",
                 "2024-05-06T13:00:00+00:00"},
        NextCase{"TZ=Europe/Berlin 0 9 * * *", kNY, "2024-05-06T00:00:00-04:00",
                 "2024-05-06T03:00:00-04:00"},
        NextCase{"CRON_TZ=Europe/Berlin   0 9 * * *  ", kBerlin, "2024-05-06T10:00:00+02:00",
                 "2024-05-07T09:00:00+02:00"}));

// Skipped local times never occur; repeated ones occur twice.
INSTANTIATE_TEST_SUITE_P(
    DaylightSaving, CronNextTest,
    testing::Values(
        // Berlin skips 02:00-03:00 on 2024-03-31 and repeats it on 2024-10-27.
        NextCase{"TZ=Europe/Berlin 30 2 * * *", kBerlin, "2024-03-30T12:00:00+01:00",
                 "2024-04-01T02:30:00+02:00"},
        NextCase{"TZ=Europe/Berlin 0 * * * *", kBerlin, "2024-03-31T01:30:00+01:00",
                 "2024-03-31T03:00:00+02:00"},
        NextCase{"TZ=Europe/Berlin 30 2 * * *", kBerlin, "2024-10-26T12:00:00+02:00",
                 "2024-10-27T02:30:00+02:00"},
        NextCase{"TZ=Europe/Berlin 30 2 * * *", kBerlin, "2024-10-27T02:30:00+02:00",
                 "2024-10-27T02:30:00+01:00"},
        NextCase{"TZ=Europe/Berlin 30 2 * * *", kBerlin, "2024-10-27T02:30:00+01:00",
                 "2024-10-28T02:30:00+01:00"},
        // New York skips 02:00-03:00 on 2024-03-10 and repeats 01:00-02:00
        // on 2024-11-03.
        NextCase{"30 2 * * *", kNY, "2024-03-10T00:00:00-05:00", "2024-03-11T02:30:00-04:00"},
        NextCase{"30 1 * * *", kNY, "2024-11-03T00:00:00-04:00", "2024-11-03T01:30:00-04:00"},
        NextCase{"30 1 * * *", kNY, "2024-11-03T01:45:00-04:00", "2024-11-03T01:30:00-05:00"},
        NextCase{"0 * * * *", kNY, "2024-11-03T01:30:00-04:00", "2024-11-03T01:00:00-05:00"},
        NextCase{"0 * * * *", kNY, "2024-11-03T01:30:00-05:00", "2024-11-03T02:00:00-05:00"}));

INSTANTIATE_TEST_SUITE_P(
    Descriptors, CronNextTest,
    testing::Values(
        NextCase{"@hourly", kNY, "2024-05-06T10:00:00-04:00", "2024-05-06T11:00:00-04:00"},
        NextCase{"@daily", kNY, "2024-05-06T10:00:00-04:00", "2024-05-07T00:00:00-04:00"},
        NextCase{"@midnight", kNY, "2024-05-06T10:00:00-04:00", "2024-05-07T00:00:00-04:00"},
        NextCase{"@weekly", kNY, "2024-05-06T10:00:00-04:00", "2024-05-12T00:00:00-04:00"},
        NextCase{"@monthly", kNY, "2024-05-06T10:00:00-04:00", "2024-06-01T00:00:00-04:00"},
        NextCase{"@yearly", kNY, "2024-05-06T10:00:00-04:00", "2025-01-01T00:00:00-05:00"},
        NextCase{"@annually", kNY, "2024-05-06T10:00:00-04:00", "2025-01-01T00:00:00-05:00"},
        NextCase{"TZ=UTC @daily", kNY, "2024-05-06T10:00:00-04:00", "2024-05-06T20:00:00-04:00"}));

TEST(CronTest, FractionOfTheBaseSecondCounts) {
  const CronSchedule cron = MustParse("0 9 * * *");
  const Time base = At("2024-05-06T08:59:59-04:00", LocalZone());
  EXPECT_EQ(Show(cron.Next(Time(base.unix_seconds(), 999999999, base.zone()))),
            "2024-05-06T09:00:00-04:00");
  const Time nine = At("2024-05-06T09:00:00-04:00", LocalZone());
  EXPECT_EQ(Show(cron.Next(Time(nine.unix_seconds(), 1, nine.zone()))),
            "2024-05-07T09:00:00-04:00");
}

TEST(CronTest, EveryAddsWholeSecondsToTheTruncatedBase) {
  const cctz::time_zone utc = cctz::utc_time_zone();
  const Time base(At("2024-05-06T10:00:00+00:00", utc).unix_seconds(), 750000000, utc);
  struct Case {
    const char* expr;
    const char* want;
  };
  for (const Case& c : {
           Case{"@every 90m", "2024-05-06T11:30:00+00:00"},
           Case{"@every 1h0.5s", "2024-05-06T11:00:00+00:00"},
           Case{"@every 500ms", "2024-05-06T10:00:01+00:00"},
           Case{"@every 1.5s", "2024-05-06T10:00:01+00:00"},
           Case{"@every 1.9s", "2024-05-06T10:00:01+00:00"},
           Case{"@every 2s", "2024-05-06T10:00:02+00:00"},
           Case{"@every -5s", "2024-05-06T10:00:01+00:00"},
           Case{"@every 0", "2024-05-06T10:00:01+00:00"},
       }) {
    const Time next = MustParse(c.expr).Next(base);
    EXPECT_EQ(Show(next), c.want) << c.expr;
    EXPECT_EQ(next.nanos(), 0) << c.expr;
  }
}

TEST(CronTest, BaseTimesAtTheEndsOfTheRange) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const cctz::time_zone utc = cctz::utc_time_zone();
  const cctz::time_zone berlin = Zone(kBerlin);
  // No second after the last one: no occurrence, the zero time.
  EXPECT_TRUE(MustParse("* * * * *").Next(Time(kMax, 0, utc)).IsZero());
  EXPECT_TRUE(MustParse("TZ=Europe/Berlin 0 9 * * *").Next(Time(kMax - 100, 0, berlin)).IsZero());
  // kMax is 15:30:07 UTC, kMax - 100 is 15:28:27.
  EXPECT_EQ(MustParse("TZ=UTC * * * * *").Next(Time(kMax - 100, 0, utc)).unix_seconds(), kMax - 67);
  // kMin is 08:29:52 UTC.
  EXPECT_EQ(MustParse("TZ=UTC 0 9 * * *").Next(Time(kMin, 0, utc)).unix_seconds(), kMin + 1808);
  const Time far_past = MustParse("TZ=Europe/Berlin 0 9 * * *").Next(Time(kMin, 0, berlin));
  EXPECT_EQ(far_past.Civil().hour(), 9);
  EXPECT_EQ(far_past.Civil().minute(), 0);
  // "@every" saturates at the last second.
  EXPECT_EQ(MustParse("@every 1h").Next(Time(kMax - 10, 5, utc)).unix_seconds(), kMax);
}

TEST(CronTest, FarFutureFollowsTheZoneRule) {
  // Past the transitions that cctz lists the zone still changes its offset.
  const cctz::time_zone ny = Zone(kNY);
  const CronSchedule cron = MustParse("0 9 * * *");
  EXPECT_EQ(Show(cron.Next(At("3000-03-01T12:00:00-05:00", ny))), "3000-03-02T09:00:00-05:00");
  EXPECT_EQ(Show(cron.Next(At("3000-07-01T12:00:00-04:00", ny))), "3000-07-02T09:00:00-04:00");
  // 3000-03-09 is the second Sunday of March.
  EXPECT_EQ(Show(MustParse("0 * * * *").Next(At("3000-03-09T01:30:00-05:00", ny))),
            "3000-03-09T03:00:00-04:00");
}

TEST(CronTest, ParseErrors) {
  for (const char* expr : {
           "",
           "   ",
           "0 9 * *",
           "0 0 9 * * *",
           "60 * * * *",
           "* 24 * * *",
           "* * 0 * *",
           "* * 32 * *",
           "* * * 0 *",
           "* * * 13 *",
           "0 9 * * 7",
           "5-1 * * * *",
           "*/0 * * * *",
           "*/-1 * * * *",
           "*/ * * * *",
           "*/x * * * *",
           "1-2-3 * * * *",
           "*/2/3 * * * *",
           "1- * * * *",
           "-1 * * * *",
           "x * * * *",
           "+5 * * * *",
           "* * * * jan",
           "* * * sun *",
           "* * * janu *",
           "@Daily",
           "@reboot",
           "@every",
           "@every 1x",
           "@every  90m",
           "@daily ",
           "TZ=UTC",
           "TZ=UTC    ",
           "TZ=Nowhere/City 0 9 * * *",
           "TZ=../../etc/passwd 0 9 * * *",
           // cctz's C-library zones are no database names (found by fuzzing:
           // their far-future calendar fields overflowed the search horizon).
           "TZ=libc:localtime 0 9 * * *",
           "TZ=libc:ca/New_York 30 2 * 1 0",
           "CRON_TZ=utc 0 9 * * *",
           "1.5h",
           "10ms",
       }) {
    CronSchedule cron;
    EXPECT_FALSE(CronSchedule::Parse(expr, &cron).ok()) << '"' << expr << '"';
  }
}

TEST(CronTest, ParsesWhatTheSyntaxAllows) {
  for (const char* expr : {
           "0 0 , * *",
           "*/100 * * * *",
           "0-59/1 0-23 1-31 1-12 0-6",
           "0 0 1 JAN-dec Sun-SAT",
           "\t0\n9  * * *\r",
           "TZ=America/New_York 0 9 * * *",
           "@every 1h30m",
       }) {
    CronSchedule cron;
    const Error e = CronSchedule::Parse(expr, &cron);
    EXPECT_TRUE(e.ok()) << '"' << expr << "\": " << e.text();
  }
}

TEST(GoDurationTest, ParsesTheFullSyntax) {
  struct Case {
    const char* text;
    int64_t nanos;
  };
  for (const Case& c : {
           Case{"0", 0},
           Case{"+0", 0},
           Case{"-0", 0},
           Case{"0s", 0},
           Case{"1ns", 1},
           Case{"1us", 1000},
           Case{"1\xC2\xB5s", 1000},
           Case{"1\xCE\xBCs", 1000},
           Case{"500ms", 500000000},
           Case{"90m", 5400000000000},
           Case{"1h30m", 5400000000000},
           Case{"30m1h", 5400000000000},
           Case{"1.5h", 5400000000000},
           Case{".5s", 500000000},
           Case{"1.s", 1000000000},
           Case{"-1.5s", -1500000000},
           Case{"+2h45m30.5s", 9930500000000},
           Case{"0.000000001s", 1},
           Case{"0.0000000019s", 1},
           Case{"9223372036854775807ns", std::numeric_limits<int64_t>::max()},
           Case{"2562047h47m16.854775807s", std::numeric_limits<int64_t>::max()},
           Case{"-9223372036854775808ns", std::numeric_limits<int64_t>::min()},
       }) {
    int64_t nanos = -42;
    const Error e = ParseGoDuration(c.text, &nanos);
    EXPECT_TRUE(e.ok()) << c.text << ": " << e.text();
    EXPECT_EQ(nanos, c.nanos) << c.text;
  }
}

TEST(GoDurationTest, Errors) {
  for (const char* text : {
           "",
           "+",
           "-",
           "1",
           "0.0",
           "1x",
           "1d",
           "h",
           ".s",
           "1h 2m",
           " 1h",
           "1.5.5s",
           "1hm",
           "9223372036854775808ns",
           "2562047h47m16.854775808s",
           "-9223372036854775809ns",
           "99999999999999999999ns",
           "3000000h",
           "9223372036854775808ns9223372036854775808ns",
       }) {
    int64_t nanos;
    EXPECT_FALSE(ParseGoDuration(text, &nanos).ok()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace lorvex

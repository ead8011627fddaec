/*
 * Exercises CronSchedule through Parse and Next alone. Tables of base time and expected text feed
 * one parameterized test, which parses a row's expression, searches from its base and compares the
 * result as text. Separate tests cover fractions of a second, "@every", the ends of the int64
 * range, the far future and the wording of parse errors. Rows without a zone prefix depend on the
 * static initializer that sets TZ before main runs.
 */
#include "lorvex/cron.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <ostream>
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

// Reports a failed parse but does not end the test, since ASSERT macros cannot be used in a
// function that returns a value. The caller then goes on with an unspecified schedule, so later
// mismatches in that test mean nothing.
CronSchedule MustParse(const std::string& expr) {
  CronSchedule cron;
  const Error e = CronSchedule::Parse(expr, &cron);
  EXPECT_TRUE(e.ok()) << expr << ": " << e.text();
  return cron;
}

// Guards the rows without a prefix. The name check fails if some other static initializer used
// LocalZone() before TZ was set, because the zone loaded then is kept.
TEST(CronTest, LocalZoneIsSetBeforeUse) {
  ASSERT_TRUE(kLocalZoneIsNewYork);
  EXPECT_EQ(LocalZone().name(), "America/New_York");
}

// One table row. The result is shown in the row's zone, so the wanted text must carry that zone's
// offset at the result, not at the base. It is "zero" where no occurrence is found.
struct NextCase {
  const char* name;
  const char* expr;
  const char* zone;  // of the base time and the result
  const char* base;
  const char* want;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const NextCase& c, std::ostream* os) { *os << c.name; }

// GoogleTest allows only letters, digits and underscores here and needs each name to be unique
// within its table.
std::string CaseName(const testing::TestParamInfo<NextCase>& info) { return info.param.name; }

class CronNextTest : public testing::TestWithParam<NextCase> {};

TEST_P(CronNextTest, FindsTheNextOccurrence) {
  const NextCase& c = GetParam();
  const CronSchedule cron = MustParse(c.expr);
  // Converts the result to the row's zone first, so a mismatch here means a wrong instant. The
  // second search leaves out In(): if only that one fails, the instant is right but carries
  // another zone.
  EXPECT_EQ(Show(cron.Next(At(c.base, Zone(c.zone))).In(Zone(c.zone))), c.want)
      << c.expr << " after " << c.base;
  // The result is shown in the zone of the base time.
  EXPECT_EQ(Show(cron.Next(At(c.base, Zone(c.zone)))), c.want);
}

constexpr char kNY[] = "America/New_York";
constexpr char kBerlin[] = "Europe/Berlin";
constexpr char kUTC[] = "UTC";

const NextCase kFieldsCases[] = {
    // Strictly after the base: on an occurrence, the next one.
    {"OnAnOccurrenceTheNextDay", "0 9 * * *", kNY, "2024-05-06T09:00:00-04:00",
     "2024-05-07T09:00:00-04:00"},
    {"JustBeforeAnOccurrence", "0 9 * * *", kNY, "2024-05-06T08:59:59-04:00",
     "2024-05-06T09:00:00-04:00"},
    {"QuestionMarksEveryMinute", "? ? ? ? ?", kNY, "2024-05-06T10:00:30-04:00",
     "2024-05-06T10:01:00-04:00"},
    // Weekday ranges and names; Friday to Monday.
    {"WeekdayRangeFridayToMonday", "0 9 * * 1-5", kNY, "2024-05-10T10:00:00-04:00",
     "2024-05-13T09:00:00-04:00"},
    {"WeekdayNamesFridayToMonday", "0 9 * * mon-fri", kNY, "2024-05-10T10:00:00-04:00",
     "2024-05-13T09:00:00-04:00"},
    {"WeekdayNamesAnyCase", "0 9 * * MON-Fri", kNY, "2024-05-10T10:00:00-04:00",
     "2024-05-13T09:00:00-04:00"},
    {"SundayAsZero", "0 0 * * 0", kNY, "2024-05-06T00:00:00-04:00", "2024-05-12T00:00:00-04:00"},
    {"SundayByName", "0 0 * * sun", kNY, "2024-05-06T00:00:00-04:00", "2024-05-12T00:00:00-04:00"},
    // Both day fields restricted: either matches. Oct 11 2024 is a
    // Friday, Oct 13 a Sunday.
    {"EitherDayFieldMatchesFriday", "0 0 13 * 5", kNY, "2024-10-05T00:00:00-04:00",
     "2024-10-11T00:00:00-04:00"},
    {"EitherDayFieldMatchesThe13th", "0 0 13 * 5", kNY, "2024-10-11T00:00:00-04:00",
     "2024-10-13T00:00:00-04:00"},
    {"DayOfMonthOnly", "0 0 13 * *", kNY, "2024-10-05T00:00:00-04:00", "2024-10-13T00:00:00-04:00"},
    {"DayOfWeekOnly", "0 0 * * 5", kNY, "2024-10-11T00:00:00-04:00", "2024-10-18T00:00:00-04:00"},
    // "*/1" is unrestricted, "*/2" (odd days) is not.
    {"StepOneIsUnrestricted", "0 0 */1 * 5", kNY, "2024-10-05T00:00:00-04:00",
     "2024-10-11T00:00:00-04:00"},
    {"StepTwoRestrictsTheDays", "0 0 */2 * 5", kNY, "2024-10-05T00:00:00-04:00",
     "2024-10-07T00:00:00-04:00"},
    {"QuestionMarkIsUnrestricted", "0 0 ? * 5", kNY, "2024-10-05T00:00:00-04:00",
     "2024-10-11T00:00:00-04:00"},
    // Steps; a single value with a step runs to the end of the span.
    {"ValueWithStepRunsToSpanEnd", "5/15 * * * *", kNY, "2024-05-06T10:36:00-04:00",
     "2024-05-06T10:50:00-04:00"},
    {"ValueWithStepNextHour", "5/15 * * * *", kNY, "2024-05-06T10:50:00-04:00",
     "2024-05-06T11:05:00-04:00"},
    {"StepsInTwoFields", "*/20 8-10/2 * * *", kNY, "2024-05-06T08:41:00-04:00",
     "2024-05-06T10:00:00-04:00"},
    {"MonthNamesAnyCase", "0 0 1 jan,JUL *", kNY, "2024-02-01T00:00:00-05:00",
     "2024-07-01T00:00:00-04:00"},
    {"EmptyPiecesBetweenCommas", "1,,2 * * * *", kNY, "2024-05-06T10:01:00-04:00",
     "2024-05-06T10:02:00-04:00"},
    // Feb 29 in the next leap year; the horizon ends with the fifth
    // calendar year after the start (2100 is no leap year).
    {"LeapDayInTheNextLeapYear", "TZ=UTC 0 0 29 2 *", kUTC, "2024-03-01T00:00:00+00:00",
     "2028-02-29T00:00:00+00:00"},
    {"LeapDayAtTheHorizonsEnd", "TZ=UTC 0 0 29 2 *", kUTC, "2099-03-01T00:00:00+00:00",
     "2104-02-29T00:00:00+00:00"},
    {"LeapDayBeyondTheHorizon", "TZ=UTC 0 0 29 2 *", kUTC, "2098-03-01T00:00:00+00:00", "zero"},
    {"February30NeverOccurs", "0 0 30 2 *", kNY, "2024-01-01T00:00:00-05:00", "zero"},
    {"FieldOfCommasOnlyNeverOccurs", "0 0 , * *", kNY, "2024-01-01T00:00:00-05:00", "zero"},
};
INSTANTIATE_TEST_SUITE_P(Fields, CronNextTest, testing::ValuesIn(kFieldsCases), CaseName);

// Expression, base and result may each use a different zone. In UtcPrefix the base is 10:00 UTC,
// past nine, so the answer is nine UTC on the next day, 05:00 in New York. In BerlinPrefix
// midnight in New York is 06:00 in Berlin, and nine o'clock there comes three hours later.
const NextCase kZonesCases[] = {
    {"UtcPrefix", "TZ=UTC 0 9 * * *", kNY, "2024-05-06T06:00:00-04:00",
     "2024-05-07T05:00:00-04:00"},
    {"EmptyZoneNameIsUtc", "TZ= 0 9 * * *", kNY, "2024-05-06T06:00:00-04:00",
     "2024-05-07T05:00:00-04:00"},
    {"LocalZoneName", "TZ=Local 0 9 * * *", kUTC, "2024-05-06T12:00:00+00:00",
     "2024-05-06T13:00:00+00:00"},
    {"BerlinPrefix", "TZ=Europe/Berlin 0 9 * * *", kNY, "2024-05-06T00:00:00-04:00",
     "2024-05-06T03:00:00-04:00"},
    {"CronTzPrefixWithSpaces", "CRON_TZ=Europe/Berlin   0 9 * * *  ", kBerlin,
     "2024-05-06T10:00:00+02:00", "2024-05-07T09:00:00+02:00"},
};
INSTANTIATE_TEST_SUITE_P(Zones, CronNextTest, testing::ValuesIn(kZonesCases), CaseName);

// Skipped local times never occur; repeated ones occur twice.
const NextCase kDaylightSavingCases[] = {
    // Berlin skips 02:00-03:00 on 2024-03-31 and repeats it on 2024-10-27.
    {"BerlinSkippedTimeNextDay", "TZ=Europe/Berlin 30 2 * * *", kBerlin,
     "2024-03-30T12:00:00+01:00", "2024-04-01T02:30:00+02:00"},
    {"BerlinSkippedHourToThree", "TZ=Europe/Berlin 0 * * * *", kBerlin, "2024-03-31T01:30:00+01:00",
     "2024-03-31T03:00:00+02:00"},
    {"BerlinRepeatedTimeFirst", "TZ=Europe/Berlin 30 2 * * *", kBerlin, "2024-10-26T12:00:00+02:00",
     "2024-10-27T02:30:00+02:00"},
    {"BerlinRepeatedTimeSecond", "TZ=Europe/Berlin 30 2 * * *", kBerlin,
     "2024-10-27T02:30:00+02:00", "2024-10-27T02:30:00+01:00"},
    {"BerlinAfterRepeatedTime", "TZ=Europe/Berlin 30 2 * * *", kBerlin, "2024-10-27T02:30:00+01:00",
     "2024-10-28T02:30:00+01:00"},
    // New York skips 02:00-03:00 on 2024-03-10 and repeats 01:00-02:00
    // on 2024-11-03.
    {"NewYorkSkippedTimeNextDay", "30 2 * * *", kNY, "2024-03-10T00:00:00-05:00",
     "2024-03-11T02:30:00-04:00"},
    {"NewYorkRepeatedTimeFirst", "30 1 * * *", kNY, "2024-11-03T00:00:00-04:00",
     "2024-11-03T01:30:00-04:00"},
    {"NewYorkRepeatedTimeSecond", "30 1 * * *", kNY, "2024-11-03T01:45:00-04:00",
     "2024-11-03T01:30:00-05:00"},
    {"NewYorkRepeatedHourStart", "0 * * * *", kNY, "2024-11-03T01:30:00-04:00",
     "2024-11-03T01:00:00-05:00"},
    {"NewYorkAfterRepeatedHour", "0 * * * *", kNY, "2024-11-03T01:30:00-05:00",
     "2024-11-03T02:00:00-05:00"},
};
// Only the offset tells the two passes of a repeated hour apart. In NewYorkRepeatedTimeSecond the
// base is 05:45 UTC and the result 06:30 UTC, 45 minutes later although the clock shows less. A
// search that compared local readings alone would miss it.
INSTANTIATE_TEST_SUITE_P(DaylightSaving, CronNextTest, testing::ValuesIn(kDaylightSavingCases),
                         CaseName);

// The base is a Monday, so "@weekly" leads to Sunday the 12th. With the UTC prefix "@daily" means
// midnight UTC, which is 20:00 in New York on the same day.
const NextCase kDescriptorsCases[] = {
    {"Hourly", "@hourly", kNY, "2024-05-06T10:00:00-04:00", "2024-05-06T11:00:00-04:00"},
    {"Daily", "@daily", kNY, "2024-05-06T10:00:00-04:00", "2024-05-07T00:00:00-04:00"},
    {"Midnight", "@midnight", kNY, "2024-05-06T10:00:00-04:00", "2024-05-07T00:00:00-04:00"},
    {"Weekly", "@weekly", kNY, "2024-05-06T10:00:00-04:00", "2024-05-12T00:00:00-04:00"},
    {"Monthly", "@monthly", kNY, "2024-05-06T10:00:00-04:00", "2024-06-01T00:00:00-04:00"},
    {"Yearly", "@yearly", kNY, "2024-05-06T10:00:00-04:00", "2025-01-01T00:00:00-05:00"},
    {"Annually", "@annually", kNY, "2024-05-06T10:00:00-04:00", "2025-01-01T00:00:00-05:00"},
    {"DailyWithZonePrefix", "TZ=UTC @daily", kNY, "2024-05-06T10:00:00-04:00",
     "2024-05-06T20:00:00-04:00"},
};
INSTANTIATE_TEST_SUITE_P(Descriptors, CronNextTest, testing::ValuesIn(kDescriptorsCases), CaseName);

// One nanosecond before nine the occurrence is still ahead; one nanosecond after, it is a day
// away. Rounding the first base up to nine would wrongly skip to the next day.
TEST(CronTest, FractionOfTheBaseSecondCounts) {
  const CronSchedule cron = MustParse("0 9 * * *");
  const Time base = At("2024-05-06T08:59:59-04:00", LocalZone());
  EXPECT_EQ(Show(cron.Next(Time(base.unix_seconds(), 999999999, base.zone()))),
            "2024-05-06T09:00:00-04:00");
  const Time nine = At("2024-05-06T09:00:00-04:00", LocalZone());
  EXPECT_EQ(Show(cron.Next(Time(nine.unix_seconds(), 1, nine.zone()))),
            "2024-05-07T09:00:00-04:00");
}

// The base is 10:00:00.75. For "@every 1.9s" both fractions are cut before the addition, which
// gives 10:00:01; adding first would give 2.65 seconds and so 10:00:02. Intervals of 500ms, 0 and
// -5s are raised to one second, which keeps the result later than the base.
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

// The wanted values are written relative to the limits. From 15:28:27 the next full minute is
// 15:29:00, which is 67 seconds before 15:30:07. From 08:29:52 nine o'clock is 30 minutes and 8
// seconds away, 1808 seconds. A field schedule that runs out of range yields the zero time, while
// "@every" stops at the limit.
TEST(CronTest, BaseTimesAtTheEndsOfTheRange) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const cctz::time_zone utc = cctz::utc_time_zone();
  const cctz::time_zone berlin = Zone(kBerlin);
  // No second after the last one: no occurrence, the zero time.
  EXPECT_TRUE(MustParse("* * * * *").Next(Time(kMax, 0, utc)).IsZero());
  // Berlin is ahead of UTC, so its clock is already well into the afternoon here, and the next
  // nine o'clock lies far beyond the 100 seconds that are left.
  EXPECT_TRUE(MustParse("TZ=Europe/Berlin 0 9 * * *").Next(Time(kMax - 100, 0, berlin)).IsZero());
  // kMax is 15:30:07 UTC, kMax - 100 is 15:28:27.
  EXPECT_EQ(MustParse("TZ=UTC * * * * *").Next(Time(kMax - 100, 0, utc)).unix_seconds(), kMax - 67);
  // kMin is 08:29:52 UTC.
  EXPECT_EQ(MustParse("TZ=UTC 0 9 * * *").Next(Time(kMin, 0, utc)).unix_seconds(), kMin + 1808);
  // Checks the clock reading and not the count of seconds, so the test does not depend on which
  // offset the zone data gives to an instant this early.
  const Time far_past = MustParse("TZ=Europe/Berlin 0 9 * * *").Next(Time(kMin, 0, berlin));
  EXPECT_EQ(far_past.Civil().hour(), 9);
  EXPECT_EQ(far_past.Civil().minute(), 0);
  // "@every" saturates at the last second.
  EXPECT_EQ(MustParse("@every 1h").Next(Time(kMax - 10, 5, utc)).unix_seconds(), kMax);
}

TEST(CronTest, FarFutureFollowsTheZoneRule) {
  // Past the transitions that cctz lists the zone still changes its offset.
  const cctz::time_zone ny = Zone(kNY);
  // Has no prefix, so it follows the local zone, also New York. March expects -05:00 and July
  // -04:00: a search with one fixed offset for this era would be an hour off in one of them.
  const CronSchedule cron = MustParse("0 9 * * *");
  EXPECT_EQ(Show(cron.Next(At("3000-03-01T12:00:00-05:00", ny))), "3000-03-02T09:00:00-05:00");
  EXPECT_EQ(Show(cron.Next(At("3000-07-01T12:00:00-04:00", ny))), "3000-07-02T09:00:00-04:00");
  // 3000-03-09 is the second Sunday of March.
  EXPECT_EQ(Show(MustParse("0 * * * *").Next(At("3000-03-09T01:30:00-05:00", ny))),
            "3000-03-09T03:00:00-04:00");
}

// Compares whole messages, so the rows also fix which piece of the text is quoted. A range is
// split at its dash before the values are read, so "-1" fails on the empty value in front of it.
// In "@every  90m" the second blank is part of the interval, and the error of ParseEveryInterval
// comes back with "cron: " in front.
TEST(CronTest, ParseErrors) {
  struct Case {
    const char* expr;
    const char* message;
  };
  for (const Case& c : {
           Case{"", "cron: expected five fields in \"\""},
           Case{"   ", "cron: expected five fields in \"   \""},
           Case{"0 9 * *", "cron: expected five fields in \"0 9 * *\""},
           Case{"0 0 9 * * *", "cron: expected five fields in \"0 0 9 * * *\""},
           Case{"60 * * * *", "cron: minute beyond its span in \"60\""},
           Case{"* 24 * * *", "cron: hour beyond its span in \"24\""},
           Case{"* * 0 * *", "cron: day of month below its span in \"0\""},
           Case{"* * 32 * *", "cron: day of month beyond its span in \"32\""},
           Case{"* * * 0 *", "cron: month below its span in \"0\""},
           Case{"* * * 13 *", "cron: month beyond its span in \"13\""},
           Case{"0 9 * * 7", "cron: day of week beyond its span in \"7\""},
           Case{"5-1 * * * *", "cron: start after end in \"5-1\""},
           Case{"*/0 * * * *", "cron: bad step in \"*/0\""},
           Case{"*/-1 * * * *", "cron: bad step in \"*/-1\""},
           Case{"*/ * * * *", "cron: bad step in \"*/\""},
           Case{"*/x * * * *", "cron: bad step in \"*/x\""},
           Case{"1-2-3 * * * *", "cron: more than one \"-\" in \"1-2-3\""},
           Case{"*/2/3 * * * *", "cron: more than one \"/\" in \"*/2/3\""},
           Case{"1- * * * *", "cron: bad minute value \"\""},
           Case{"-1 * * * *", "cron: bad minute value \"\""},
           Case{"x * * * *", "cron: bad minute value \"x\""},
           Case{"+5 * * * *", "cron: bad minute value \"+5\""},
           Case{"* * * * jan", "cron: bad day of week value \"jan\""},
           Case{"* * * sun *", "cron: bad month value \"sun\""},
           Case{"* * * janu *", "cron: bad month value \"janu\""},
           Case{"@Daily", "cron: unknown descriptor \"@Daily\""},
           Case{"@reboot", "cron: unknown descriptor \"@reboot\""},
           Case{"@every", "cron: unknown descriptor \"@every\""},
           Case{"@every 1x", "cron: invalid duration \"1x\""},
           Case{"@every  90m", "cron: invalid duration \" 90m\""},
           Case{"@daily ", "cron: unknown descriptor \"@daily \""},
           Case{"TZ=UTC", "cron: zone prefix without expression \"TZ=UTC\""},
           Case{"TZ=UTC    ", "cron: expected five fields in \"\""},
           Case{"TZ=Nowhere/City 0 9 * * *", "cron: unknown time zone \"Nowhere/City\""},
           Case{"TZ=../../etc/passwd 0 9 * * *", "cron: unknown time zone \"../../etc/passwd\""},
           // cctz's C-library zones are no database names (found by fuzzing:
           // their far-future calendar fields overflowed the search horizon).
           Case{"TZ=libc:localtime 0 9 * * *", "cron: unknown time zone \"libc:localtime\""},
           Case{"TZ=libc:ca/New_York 30 2 * 1 0", "cron: unknown time zone \"libc:ca/New_York\""},
           Case{"CRON_TZ=utc 0 9 * * *", "cron: unknown time zone \"utc\""},
           // Fits no other kind of schedule, and is no cron expression either.
           Case{"1.5h", "cron: expected five fields in \"1.5h\""},
           Case{"10ms", "cron: expected five fields in \"10ms\""},
       }) {
    // Made anew for each row, because a failed Parse leaves the schedule unspecified.
    CronSchedule cron;
    EXPECT_EQ(CronSchedule::Parse(c.expr, &cron).text(), c.message) << '"' << c.expr << '"';
  }
}

// Checks acceptance only. Tabs, line feeds and carriage returns separate fields as blanks do, and
// a step longer than the span is no error. A field of commas alone parses too but selects nothing,
// as FieldOfCommasOnlyNeverOccurs shows.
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

}  // namespace
}  // namespace lorvex

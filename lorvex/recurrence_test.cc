/*
 * Checks both functions against one fixed present, so that the expected results do not depend on
 * the machine's clock.
 */
#include "lorvex/recurrence.h"

#include <gtest/gtest.h>

#include <string>

#include "lorvex/time_testing.h"

namespace lorvex {
namespace {

using timetest::At;

Time Monday() { return At("2027-01-04T13:20:00+00:00", cctz::utc_time_zone()); }

TEST(RecurrenceTest, DurationsAndCronWithOccurrencesRecur) {
  struct Case {
    std::string schedule;
    bool recurs;
  };
  // "0 0 30 2 *" is cron syntax for 30 February, which no year has; "2099-01-02" lies ahead but
  // comes due only once.
  const Case cases[] = {
      {"72h", true},         {"0s", true},          {"0 9 * * mon", true}, {"@every 90m", true},
      {"", false},           {"1700000000", false}, {"2027-01-02", false}, {"2099-01-02", false},
      {"0 0 30 2 *", false}, {"1d", false},         {"0 9 * * 7", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Recurs(c.schedule, Monday()), c.recurs) << c.schedule;
}

TEST(RecurrenceTest, DayAndTimeShowsTheYearOnlyWhenItIsAnother) {
  const cctz::time_zone utc = cctz::utc_time_zone();
  // The 59 seconds are cut off, not rounded up to 09:01.
  EXPECT_EQ(DayAndTime(At("2027-01-07T09:00:59+00:00", utc), Monday()), "Thu 7 Jan 09:00");
  // The last day of the same year still goes without the year.
  EXPECT_EQ(DayAndTime(At("2027-12-31T23:05:00+00:00", utc), Monday()), "Fri 31 Dec 23:05");
  EXPECT_EQ(DayAndTime(At("2099-01-02T07:00:00+00:00", utc), Monday()), "Fri 2 Jan 2099 07:00");
  // The day as the zone of the time has it.
  EXPECT_EQ(DayAndTime(At("2027-01-07T09:00:00+09:00", timetest::Zone("Asia/Tokyo")), Monday()),
            "Thu 7 Jan 09:00");
}

}  // namespace
}  // namespace lorvex

/*
 * Checks the advice on schedule texts against a fixed clock, so that words such as "tomorrow" give
 * the same dates on every run. A table compares whole results of NearestSchedule, and a second
 * test checks how UnusableScheduleAdvice joins such a result to the list of forms.
 */
#include "lorvex/schedule_advice.h"

#include <gtest/gtest.h>

#include <string>

#include "lorvex/time_testing.h"

namespace lorvex {
namespace {

using timetest::At;

// Monday 4 January 2027, 13:20 in UTC.
Time Monday() { return At("2027-01-04T13:20:00+00:00", cctz::utc_time_zone()); }

TEST(NearestScheduleTest, NamesTheUnderstoodFormOfACommonSlip) {
  struct Case {
    std::string schedule;
    // Empty both when no reading gives a usable text ("soon") and when the schedule is usable as
    // it stands ("24h").
    std::string nearest;  // empty: none
  };
  // Some rows rest on the order of the readings: "every day" fits a duration and a cron
  // expression, and the duration is tried first, giving 24h; "at 7am" rules the duration out.
  // "monday" gives 2027-01-11 because the search starts on the day after the fixed Monday.
  const Case cases[] = {
      // Durations in other units or words.
      {"1d", "24h"},
      {"2w", "336h"},
      {"1d12h", "36h"},
      {"1.5h", "1h30m"},
      {"3 days", "72h"},
      {"1 day 12 hours", "36h"},
      {"2 Hours", "2h"},
      {"24H", "24h"},
      {"every 2 weeks", "336h"},
      {"every day", "24h"},
      {"daily", "24h"},
      {"weekly", "168h"},
      // Weekdays, each time or once.
      {"every monday", "0 9 * * mon"},
      {"Every Monday at 7am", "0 7 * * mon"},
      {"mondays 7:30pm", "30 19 * * mon"},
      {"every mon and thu", "0 9 * * mon,thu"},
      {"every weekday", "0 9 * * 1-5"},
      {"every day at 7am", "0 7 * * *"},
      {"monday", "2027-01-11"},
      {"next friday 7am", "2027-01-08T07"},
      // Dates of the current day and others.
      {"tomorrow 7am", "2027-01-05T07"},
      {"tomorrow", "2027-01-05"},
      {"today noon", "2027-01-04T12"},
      {"tomorrow at 19:00", "2027-01-05T19"},
      {"2027-1-5", "2027-01-05"},
      {"2027/01/05", "2027-01-05"},
      {"2027-01-05 7am", "2027-01-05T07"},
      {"2027-01-05T07:00", "2027-01-05T07"},
      // Cron with a seconds field.
      {"0 0 9 * * mon,fri", "0 9 * * mon,fri"},
      // Nothing near enough, or nothing to mend.
      {"tomorrow 7:30am", ""},
      {"2027-02-30", ""},
      {"soon", ""},
      {"5x", ""},
      {"0 0 9 * * 7", ""},
      {"1 9 * * * *", ""},
      {"tomorrow 13pm", ""},
      {"24h", ""},
      {"0 9 * * mon", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The streamed text tells which row failed, as the loop goes on after a failure.
    EXPECT_EQ(NearestSchedule(c.schedule, Monday()), c.nearest) << c.schedule;
  }
}

TEST(UnusableScheduleAdviceTest, NamesTheFormsAndTheNearestWhereThereIsOne) {
  // Spelled out because kForms is local to its source file; a change of wording there must be
  // repeated here.
  const std::string forms =
      "a schedule is a duration in h, m and s (90m, 72h), a date (2024-01-02, or 2024-01-02T07 "
      "for 07:00), seconds since 1970, or a cron expression (0 9 * * 1-5)";
  EXPECT_EQ(UnusableScheduleAdvice("every monday", Monday()),
            forms + "; did you mean \"0 9 * * mon\"?");
  EXPECT_EQ(UnusableScheduleAdvice("soon", Monday()), forms);
}

}  // namespace
}  // namespace lorvex

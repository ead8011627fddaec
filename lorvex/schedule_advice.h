// What to tell someone whose schedule text can never come due.
//
// A schedule that is understood by no rule never comes due, silently
// (schedule.h). Where a program sees such a text as it is being written, it
// says so with these words: the forms that are understood and, when the text
// is one of them written another way ("1d", "every monday", "tomorrow 7am"),
// the nearest text that is understood.
#pragma once

#include <string>
#include <string_view>

#include "lorvex/time.h"

namespace lorvex {

// The forms that are understood, as the rest of a message that says a
// schedule can never come due: "a schedule is a duration in h, m and s
// (90m, 72h), ..." and, when NearestSchedule finds one,
// `; did you mean "24h"?`.
std::string UnusableScheduleAdvice(std::string_view schedule, const Time& now);

// The understood text nearest to `schedule`, or the empty text when there
// is none or `schedule` is understood already:
//   1d -> 24h, 2w -> 336h, 1.5h -> 1h30m, 3 days -> 72h, every day -> 24h;
//   every monday -> 0 9 * * mon, mondays at 7am -> 0 7 * * mon,
//   every weekday -> 0 9 * * 1-5;
//   tomorrow 7am -> the next day's date with its hour (2027-01-05T07),
//   monday -> the date of the next Monday, 2027-1-5 -> 2027-01-05;
//   a cron expression with a seconds field of 0 -> the five fields.
// `now` fixes "today", "tomorrow" and the weekdays, in its own zone.
std::string NearestSchedule(std::string_view schedule, const Time& now);

}  // namespace lorvex

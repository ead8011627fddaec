// Which schedules recur, and when an item comes due, in the words of a log
// line.
#pragma once

#include <string>
#include <string_view>

#include "lorvex/time.h"

namespace lorvex {

// Whether `schedule` comes due again and again: a duration, or a cron
// expression that has an occurrence after `now`. A due time, a date, a
// cron expression without occurrences and an unusable text come due once
// at most.
bool Recurs(std::string_view schedule, const Time& now);

// The day and time of `t` for a log line, in t's zone: "Thu 7 Jan 09:00",
// with the year after the day when it is not the year of `now`
// ("Fri 2 Jan 2099 07:00").
std::string DayAndTime(const Time& t, const Time& now);

}  // namespace lorvex

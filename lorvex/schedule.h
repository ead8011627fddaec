// Schedules: which kind a schedule text is and when it next comes due.
//
// The kind is decided anew on every call, in this order: the empty text never
// comes due; a duration ("90m", "1h30m") counts from the base time; digits
// alone are an absolute due time in epoch seconds; "2024-01-02" or
// "2024-01-02T07" is a calendar date in the local zone; anything else is a cron
// expression (see cron.h). Errors are never reported to the user: an unusable
// schedule simply never comes due.
#pragma once

#include <memory>
#include <string_view>

#include "lorvex/error.h"
#include "lorvex/time.h"

namespace lorvex {

// 01:01:01.000000001 UTC on January 1 of year 2147483647: after every time
// the tool compares it with.
const Time& never();

class scheduler {
 public:
  virtual ~scheduler() = default;
  // The schedule's next time for the base time `t`.
  virtual Error next(const Time& t, Time* out) const = 0;
};

// The scheduler of the text's kind. Never fails: a text that fits no other
// kind becomes a cron scheduler whose errors show when next() runs.
std::unique_ptr<scheduler> schedulerFactory(std::string_view s);

// Next of Schedule: schedulerFactory(schedule)->next(t).
Error Next(std::string_view schedule, const Time& t, Time* out);

// True when the schedule counted from the timestamp's time has passed:
// Next(schedule, TimeOfTS(ts)) succeeds and the current time, read
// afterwards, is strictly later. Triggered of Todo calls this.
bool ScheduleTriggered(std::string_view schedule, int64_t ts);

// Parses a duration of the schedule syntax: terms of digits and one unit
// letter among h, m, s, repeated in any order; the total must not exceed
// 2^63-1 nanoseconds.
Error ParseScheduleDuration(std::string_view text, int64_t* nanos);

}  // namespace lorvex

// Schedules: which kind a schedule text is and when it next comes due.
//
// The kind is decided anew on every call, in this order: the empty text never
// comes due; a duration ("90m", "1h30m") counts from the base time; digits
// alone are an absolute due time in epoch seconds; "2024-01-02" or
// "2024-01-02T07" is a calendar date in the local zone; anything else is a cron
// expression (see cron.h). Errors are never reported to the user: an unusable
// schedule simply never comes due.
//
// Range: a Time holds any int64 second, so every due value, the saturated
// 2^63-1 included, is a representable moment (in year 292277026596, never due
// in practice). A base time plus a duration beyond int64 seconds is an error,
// so such an item is not due; cron.h covers bases near the end of the range.
//
// Dates resolve daylight saving as Time::FromCivil does: a skipped hour (02 on
// Berlin's spring-forward day) is the instant the gap begins, a repeated one
// the earlier of its two instants.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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

// Never comes due: the next time is never(), whatever the base.
class scheduleNever final : public scheduler {
 public:
  Error next(const Time& t, Time* out) const override;
};

// The base time plus a schedule duration ("1h30m", duration.h).
class scheduleDuration final : public scheduler {
 public:
  explicit scheduleDuration(std::string_view text) : text_(text) {}
  Error next(const Time& t, Time* out) const override;

 private:
  std::string text_;
};

// An absolute moment in seconds since the epoch, read as a timestamp (0 is
// the current time truncated to the second); the base time does not count.
class scheduleDue final : public scheduler {
 public:
  explicit scheduleDue(int64_t due) : due_(due) {}
  Error next(const Time& t, Time* out) const override;

 private:
  int64_t due_;
};

// "2024-01-02" (midnight) or "2024-01-02T07" (07:00) in the local zone (or
// the given one); the base time does not count. A day or hour that does not
// exist is an error.
class scheduleEZDate final : public scheduler {
 public:
  explicit scheduleEZDate(std::string_view text) : scheduleEZDate(text, LocalZone()) {}
  scheduleEZDate(std::string_view text, cctz::time_zone zone) : text_(text), zone_(zone) {}
  Error next(const Time& t, Time* out) const override;

 private:
  std::string text_;
  cctz::time_zone zone_;
};

// The next occurrence of a cron expression after the base time (cron.h); a
// parse error comes with the zero time.
class scheduleCron final : public scheduler {
 public:
  explicit scheduleCron(std::string_view text) : text_(text) {}
  Error next(const Time& t, Time* out) const override;

 private:
  std::string text_;
};

// The kinds of schedule text, in the order they are tried.
enum class ScheduleKind : uint8_t { kNever, kDuration, kDue, kDate, kCron };

// The kind of a schedule text: empty; ([0-9]+[a-z])+; [0-9]+;
// [0-9]{4}-[0-9]{2}-[0-9]{2}(T[0-9]{2})?; anything else is cron.
ScheduleKind ClassifySchedule(std::string_view s);

// The scheduler of the text's kind. Never fails: a text that fits no other
// kind becomes a cron scheduler whose errors show when next() runs.
std::unique_ptr<scheduler> schedulerFactory(std::string_view s);

// Next of Schedule: schedulerFactory(schedule)->next(t).
Error Next(std::string_view schedule, const Time& t, Time* out);

// Whether Next(schedule, t) succeeds, told without making a scheduler and
// with a cron text parsed once per text, as ScheduleTriggered does: every
// scheduled item is asked when a list is read.
bool ScheduleHasNext(std::string_view schedule, const Time& t);

// True when the schedule counted from the timestamp's time has passed:
// Next(schedule, TimeOfTS(ts)) succeeds and the current time, read
// afterwards, is strictly later. Triggered of Todo calls this. A cron text
// is parsed once per thread and kept, for the items that share it.
bool ScheduleTriggered(std::string_view schedule, int64_t ts);

}  // namespace lorvex

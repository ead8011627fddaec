/*
 * Sorts schedules into recurring and one-off by kind and next occurrence, and separately renders a
 * time as short log text.
 */
#include "lorvex/recurrence.h"

#include <cstdio>

#include "lorvex/schedule.h"

namespace lorvex {

bool Recurs(std::string_view schedule, const Time& now) {
  const ScheduleKind kind = ClassifySchedule(schedule);
  if (kind != ScheduleKind::kDuration && kind != ScheduleKind::kCron) return false;
  Time next;
  // For a duration any nonzero result is enough, since "0s" recurs without needing a time later
  // than `now`.
  if (!Next(schedule, now, &next).ok()) return false;
  // A cron expression without occurrences gives the zero time.
  return next > now || (kind == ScheduleKind::kDuration && !next.IsZero());
}

std::string DayAndTime(const Time& t, const Time& now) {
  // cctz counts weekdays from Monday as 0, so the table starts there.
  static constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const cctz::civil_second cs = t.Civil();
  std::string text = std::string(kDays[static_cast<int>(cctz::get_weekday(cctz::civil_day(cs)))]) +
                     " " + std::to_string(cs.day()) + " " + kMonths[cs.month() - 1];
  // Both years are read in t's zone: 2027-12-31T23:30 UTC is already 2028 in Tokyo.
  if (cs.year() != now.In(t.zone()).Civil().year()) {
    text += ' ';
    text += std::to_string(cs.year());
  }
  char clock[16];
  std::snprintf(clock, sizeof clock, " %02d:%02d", cs.hour(), cs.minute());
  return text + clock;
}

}  // namespace lorvex

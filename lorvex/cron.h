// Cron expressions: parsing and the next-occurrence search.
//
// Syntax: an optional zone prefix ("TZ=Europe/Berlin " or "CRON_TZ=..."),
// then a descriptor ("@daily", "@every 90m", ...) or five fields: minute,
// hour, day of month, month, day of week. Without a prefix the expression
// is read in the local zone. The interval after "@every " is read by
// ParseEveryInterval (duration.h); one shorter than a second, zero and
// negative ones included, counts as one second, any other is cut down to
// whole seconds.
//
// A field is a comma-separated list of ranges: "*" or "?", a value, or
// "a-b", each optionally followed by "/step". Months take "jan" to "dec",
// weekdays "sun" to "sat" (0 is Sunday; 7 is out of span). When the
// day-of-month or the day-of-week field is unrestricted ("*" or "?" without
// a step of 2 or more) a day must match both fields, otherwise either.
//
// Next() returns the first moment strictly after the base time whose local
// reading in the expression's zone matches, at second 0. A local time that a
// daylight-saving change skips never occurs; one that it repeats occurs
// twice. The search gives up after the fifth calendar year following the
// year it starts in and then returns the zero time.
#pragma once

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <cstdint>
#include <string_view>

#include "lorvex/error.h"
#include "lorvex/time.h"

namespace lorvex {

class CronSchedule {
 public:
  // Parses `text`; on error *out is unspecified.
  static Error Parse(std::string_view text, CronSchedule* out);

  // The first occurrence strictly after `t`, shown in t's zone; the zero time
  // when there is none within the search horizon. For "@every" the base time
  // without its fraction of a second plus the interval, or the last
  // representable second when that sum leaves the range.
  Time Next(const Time& t) const;

 private:
  // Instants from a start up to `end` (exclusive) that share one UTC offset;
  // `civil_end` is the local reading of `end` under that offset.
  struct Segment {
    int64_t end;
    cctz::civil_second civil_end;
  };

  Error ParseDescriptor(std::string_view text);
  Error ParseFields(std::string_view text);

  bool CanMatch() const;
  bool DayMatches(const cctz::civil_day& d) const;
  cctz::civil_day NextDayToTry(const cctz::civil_day& d) const;
  bool FindMinute(cctz::civil_minute m, const cctz::civil_second& limit,
                  cctz::civil_minute* out) const;
  Segment SegmentFrom(int64_t start, const cctz::civil_second& cs) const;
  int64_t OffsetChangeBefore(int64_t start, int64_t end) const;
  Time NextEvery(const Time& t) const;

  uint64_t minute_ = 0;  // bit i: minute i
  uint64_t hour_ = 0;    // bit i: hour i
  uint64_t dom_ = 0;     // bit i: day i (1-31)
  uint64_t month_ = 0;   // bit i: month i (1-12)
  uint64_t dow_ = 0;     // bit i: weekday i (0 = Sunday)
  bool dom_unrestricted_ = false;
  bool dow_unrestricted_ = false;
  int64_t every_seconds_ = 0;  // > 0 for "@every"
  cctz::time_zone zone_;
};

}  // namespace lorvex

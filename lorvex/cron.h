// Cron expressions: parsing and the next-occurrence search.
//
// Syntax: an optional zone prefix ("TZ=Europe/Berlin " or "CRON_TZ=..."),
// then a descriptor ("@daily", "@every 90m", ...) or five fields: minute,
// hour, day of month, month, day of week.
#pragma once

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
  // when there is none within the search horizon.
  Time Next(const Time& t) const;

 private:
  friend class CronScheduleTest;
  uint64_t minute_ = 0;   // bit i: minute i
  uint64_t hour_ = 0;     // bit i: hour i
  uint64_t dom_ = 0;      // bit i: day i (1-31)
  uint64_t month_ = 0;    // bit i: month i (1-12)
  uint64_t dow_ = 0;      // bit i: weekday i (0 = Sunday)
  bool dom_unrestricted_ = false;
  bool dow_unrestricted_ = false;
  int64_t every_seconds_ = 0;  // > 0 for "@every"
  cctz::time_zone zone_;
};

// Parses a Go-style duration ("1h30m", "-1.5s", "500ms", "0") into
// nanoseconds; used by "@every".
Error ParseGoDuration(std::string_view text, int64_t* nanos);

}  // namespace lorvex

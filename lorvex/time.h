// Instants with nanosecond resolution, shown in a time zone.
//
// A Time holds signed 64-bit seconds since the Unix epoch plus nanoseconds,
// so it reaches far beyond the required span from year 1 to year 2147483647;
// calendar fields come from cctz, whose civil years are 64-bit as well.
#pragma once

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace lorvex {

class Time {
 public:
  // The zero time: 00:00:00 UTC on January 1 of year 1.
  Time();
  Time(int64_t unix_seconds, int32_t nanos, cctz::time_zone zone);

  // The instant `cs` names in `zone`. A local time that a daylight-saving
  // change skips or repeats resolves to the earlier of the two candidate
  // instants ("pre" for a repeated time, the instant just as the skipped
  // interval begins for a skipped one; see cctz's civil_lookup).
  static Time FromCivil(const cctz::civil_second& cs, cctz::time_zone zone);

  int64_t unix_seconds() const { return sec_; }
  int32_t nanos() const { return nsec_; }
  const cctz::time_zone& zone() const { return zone_; }

  // The same instant shown in another zone.
  Time In(cctz::time_zone zone) const { return Time(sec_, nsec_, zone); }

  // The calendar fields of the instant in its zone.
  cctz::civil_second Civil() const;

  // The zone abbreviation in effect at the instant ("CET", "EDT").
  std::string Abbreviation() const;

  // The instant `nanos` nanoseconds later (earlier when negative). Returns
  // false, leaving *out untouched, when the result leaves the range of the
  // 64-bit second count.
  bool Add(int64_t nanos, Time* out) const;

  // The instant with its fraction of a second dropped.
  Time Truncated() const { return Time(sec_, 0, zone_); }

  bool IsZero() const;

  // Instants compare regardless of zone.
  friend bool operator==(const Time& a, const Time& b) {
    return a.sec_ == b.sec_ && a.nsec_ == b.nsec_;
  }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (a.sec_ != b.sec_) return a.sec_ <=> b.sec_;
    return a.nsec_ <=> b.nsec_;
  }

 private:
  int64_t sec_;
  int32_t nsec_;  // 0 to 999999999
  cctz::time_zone zone_;
};

inline constexpr int64_t kNanosPerSecond = 1000000000;

// Seconds from the Unix epoch back to January 1 of year 1, UTC.
inline constexpr int64_t kZeroTimeUnixSeconds = -62135596800;

// The local time zone, loaded once: TZ when set, otherwise the system's
// zone. As for the C library, TZ names a zone of the database or, when it
// names none and does not begin with a colon, is a rule (LoadPosixZone); the
// empty text, and a value that is neither, mean UTC.
cctz::time_zone LocalZone();

// Loads the zone a POSIX TZ rule describes, such as "JST-9",
// "CET-1CEST,M3.5.0,M10.5.0/3" or "<+0330>-3:30": standard time with its
// abbreviation and its offset in hours west of UTC, and optionally
// daylight-saving time with its own, beginning and ending each year on the
// days and at the times given (without them, on the days of the United
// States' rule). False when the text is no such rule.
bool LoadPosixZone(std::string_view text, cctz::time_zone* zone);

// The current time at full resolution, in the local zone.
Time Now();

// True when year-month-day names a day of the proleptic Gregorian calendar
// (February 29 only in leap years).
bool IsRealDay(int64_t year, int month, int day);

// Days from 1970-01-01 to that day.
int64_t DaysSinceEpoch(int64_t year, int month, int day);

}  // namespace lorvex

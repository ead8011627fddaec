#include "lorvex/time.h"

#include <chrono>
#include <cstdlib>
#include <limits>

namespace lorvex {
namespace {

using Seconds = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

}  // namespace

Time::Time() : sec_(kZeroTimeUnixSeconds), nsec_(0), zone_(cctz::utc_time_zone()) {}

Time::Time(int64_t unix_seconds, int32_t nanos, cctz::time_zone zone)
    : sec_(unix_seconds), nsec_(nanos), zone_(zone) {}

Time Time::FromCivil(const cctz::civil_second& cs, cctz::time_zone zone) {
  const cctz::time_zone::civil_lookup lookup = zone.lookup(cs);
  // For a skipped time `trans` is the instant the gap begins, which shows as
  // the first valid local time after it; for a repeated one `pre` is the
  // earlier instant. Both are the "earlier reading" of the local time.
  const Seconds tp =
      lookup.kind == cctz::time_zone::civil_lookup::SKIPPED ? lookup.trans : lookup.pre;
  return Time(tp.time_since_epoch().count(), 0, zone);
}

cctz::civil_second Time::Civil() const {
  return cctz::convert(Seconds(std::chrono::seconds(sec_)), zone_);
}

std::string Time::Abbreviation() const {
  return zone_.lookup(Seconds(std::chrono::seconds(sec_))).abbr;
}

bool Time::Add(int64_t nanos, Time* out) const {
  int64_t secs = nanos / kNanosPerSecond;
  int64_t rest = nanos % kNanosPerSecond + nsec_;
  if (rest >= kNanosPerSecond) {
    rest -= kNanosPerSecond;
    ++secs;
  } else if (rest < 0) {
    rest += kNanosPerSecond;
    --secs;
  }
  int64_t sum;
  if (__builtin_add_overflow(sec_, secs, &sum)) return false;
  *out = Time(sum, static_cast<int32_t>(rest), zone_);
  return true;
}

bool Time::IsZero() const { return sec_ == kZeroTimeUnixSeconds && nsec_ == 0; }

cctz::time_zone LocalZone() {
  static const cctz::time_zone zone = [] {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr && *tz == '\0') return cctz::utc_time_zone();
    return cctz::local_time_zone();
  }();
  return zone;
}

Time Now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  int64_t sec = ns / kNanosPerSecond;
  int64_t rem = ns % kNanosPerSecond;
  if (rem < 0) {
    rem += kNanosPerSecond;
    --sec;
  }
  return Time(sec, static_cast<int32_t>(rem), LocalZone());
}

bool IsRealDay(int64_t year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  // civil_day normalises a day past the month's end into the next month.
  const cctz::civil_day d(year, month, day);
  return d.month() == month && d.day() == day;
}

int64_t DaysSinceEpoch(int64_t year, int month, int day) {
  return cctz::civil_day(year, month, day) - cctz::civil_day(1970, 1, 1);
}

}  // namespace lorvex

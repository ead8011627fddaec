#include "lorvex/schedule.h"

#include <re2/re2.h>

#include <limits>
#include <string>

#include "lorvex/ascii.h"
#include "lorvex/cron.h"
#include "lorvex/duration.h"
#include "lorvex/ts.h"

namespace lorvex {
namespace {

// Latin-1 so that any bytes match; RE2's "$" matches only at the very end.
RE2::Options PatternOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  return options;
}

const RE2& scheduleDurationPattern() {
  static const RE2 pattern("^([0-9]+[a-z])+$", PatternOptions());
  return pattern;
}

const RE2& scheduleDuePattern() {
  static const RE2 pattern("^[0-9]+$", PatternOptions());
  return pattern;
}

const RE2& scheduleEZDatePattern() {
  static const RE2 pattern("^[0-9]{4}-[0-9]{2}-[0-9]{2}(T[0-9]{2})?$", PatternOptions());
  return pattern;
}

constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();

// The decimal value of digits, saturating at 2^63-1.
int64_t SaturatingDecimal(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits) {
    if (__builtin_mul_overflow(value, 10, &value) ||
        __builtin_add_overflow(value, c - '0', &value)) {
      return kMaxInt64;
    }
  }
  return value;
}

// The number of `count` digits at `pos` of `text`; false unless all are digits.
bool DigitsAt(std::string_view text, size_t pos, size_t count, int* out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (char c : text.substr(pos, count)) {
    if (!IsAsciiDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  *out = value;
  return true;
}

Error DateError(std::string_view text) {
  return Error::New("invalid date \"" + std::string(text) + "\"");
}

}  // namespace

const Time& never() {
  static const Time value = [] {
    const cctz::time_zone utc = cctz::utc_time_zone();
    const cctz::civil_second cs(2147483647, 1, 1, 1, 1, 1);
    return Time(cctz::convert(cs, utc).time_since_epoch().count(), 1, utc);
  }();
  return value;
}

Error scheduleNever::next(const Time& /*t*/, Time* out) const {
  *out = never();
  return Error();
}

Error scheduleDuration::next(const Time& t, Time* out) const {
  int64_t nanos;
  if (Error e = ParseScheduleDuration(text_, &nanos); !e.ok()) return e;
  if (!t.Add(nanos, out)) {
    return Error::New("time out of range: \"" + text_ + "\" after the base time");
  }
  return Error();
}

Error scheduleDue::next(const Time& /*t*/, Time* out) const {
  *out = TimeOfTS(due_);
  return Error();
}

Error scheduleEZDate::next(const Time& /*t*/, Time* out) const {
  int year;
  int month;
  int day;
  int hour = 0;
  const bool has_hour = text_.size() == 13;
  if ((text_.size() != 10 && !has_hour) || !DigitsAt(text_, 0, 4, &year) || text_[4] != '-' ||
      !DigitsAt(text_, 5, 2, &month) || text_[7] != '-' || !DigitsAt(text_, 8, 2, &day) ||
      (has_hour && (text_[10] != 'T' || !DigitsAt(text_, 11, 2, &hour)))) {
    return DateError(text_);
  }
  if (!IsRealDay(year, month, day) || hour > 23) return DateError(text_);
  *out = Time::FromCivil(cctz::civil_second(year, month, day, hour, 0, 0), zone_);
  return Error();
}

Error scheduleCron::next(const Time& t, Time* out) const {
  CronSchedule cron;
  if (Error e = CronSchedule::Parse(text_, &cron); !e.ok()) {
    *out = Time();
    return e;
  }
  *out = cron.Next(t);
  return Error();
}

std::unique_ptr<scheduler> schedulerFactory(std::string_view s) {
  const re2::StringPiece text(s.data(), s.size());
  if (s.empty()) return std::make_unique<scheduleNever>();
  if (RE2::FullMatch(text, scheduleDurationPattern())) return std::make_unique<scheduleDuration>(s);
  if (RE2::FullMatch(text, scheduleDuePattern())) {
    return std::make_unique<scheduleDue>(SaturatingDecimal(s));
  }
  if (RE2::FullMatch(text, scheduleEZDatePattern())) return std::make_unique<scheduleEZDate>(s);
  return std::make_unique<scheduleCron>(s);
}

Error Next(std::string_view schedule, const Time& t, Time* out) {
  return schedulerFactory(schedule)->next(t, out);
}

bool ScheduleTriggered(std::string_view schedule, int64_t ts) {
  Time next;
  if (!Next(schedule, TimeOfTS(ts), &next).ok()) return false;
  return Now() > next;
}

}  // namespace lorvex

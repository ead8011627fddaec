#include "lorvex/schedule.h"

#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "lorvex/ascii.h"
#include "lorvex/cron.h"
#include "lorvex/duration.h"
#include "lorvex/ts.h"

namespace lorvex {
namespace {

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

// ([0-9]+[a-z])+: runs of digits, each closed by one lower-case letter.
bool IsDurationText(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const size_t digits = i;
    while (i < s.size() && IsAsciiDigit(s[i])) ++i;
    if (i == digits || i == s.size() || s[i] < 'a' || s[i] > 'z') return false;
    ++i;
  }
  return !s.empty();
}

bool IsDigits(std::string_view s) {
  for (char c : s) {
    if (!IsAsciiDigit(c)) return false;
  }
  return !s.empty();
}

// [0-9]{4}-[0-9]{2}-[0-9]{2}(T[0-9]{2})?
bool IsDateText(std::string_view s) {
  if (s.size() != 10 && s.size() != 13) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool ok = i == 4 || i == 7 ? c == '-' : i == 10 ? c == 'T' : IsAsciiDigit(c);
    if (!ok) return false;
  }
  return true;
}

// Looks up texts by view, so that a lookup copies nothing.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// The parsed form of a cron text, kept for the run: a list of thousands of
// items shares a few cron texts. Null when the text does not parse. The
// cache is dropped whole when it grows past a bound, so that a file of
// countless distinct texts costs no more memory than parsing each anew.
const CronSchedule* ParsedCron(std::string_view text) {
  constexpr size_t kMaxCached = 4096;
  thread_local std::unordered_map<std::string, std::optional<CronSchedule>, TextHash,
                                  std::equal_to<>>
      cache;
  auto it = cache.find(text);
  if (it == cache.end()) {
    if (cache.size() >= kMaxCached) cache.clear();
    std::optional<CronSchedule> parsed(std::in_place);
    if (!CronSchedule::Parse(text, &*parsed).ok()) parsed.reset();
    it = cache.emplace(std::string(text), parsed).first;
  }
  return it->second.has_value() ? &*it->second : nullptr;
}

// The base time plus the duration `text`; false when it does not read or
// the sum leaves the range.
bool DurationNext(std::string_view text, const Time& t, Time* out) {
  int64_t nanos;
  return ParseScheduleDuration(text, &nanos).ok() && t.Add(nanos, out);
}

// The civil moment of a date schedule's text; false when the text is no
// date, or names a day or hour that does not exist.
bool DateOfText(std::string_view text, cctz::civil_second* out) {
  int year;
  int month;
  int day;
  int hour = 0;
  const bool has_hour = text.size() == 13;
  if ((text.size() != 10 && !has_hour) || !DigitsAt(text, 0, 4, &year) || text[4] != '-' ||
      !DigitsAt(text, 5, 2, &month) || text[7] != '-' || !DigitsAt(text, 8, 2, &day) ||
      (has_hour && (text[10] != 'T' || !DigitsAt(text, 11, 2, &hour)))) {
    return false;
  }
  if (!IsRealDay(year, month, day) || hour > 23) return false;
  *out = cctz::civil_second(year, month, day, hour, 0, 0);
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
  cctz::civil_second date;
  if (!DateOfText(text_, &date)) return DateError(text_);
  *out = Time::FromCivil(date, zone_);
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

ScheduleKind ClassifySchedule(std::string_view s) {
  if (s.empty()) return ScheduleKind::kNever;
  if (IsDurationText(s)) return ScheduleKind::kDuration;
  if (IsDigits(s)) return ScheduleKind::kDue;
  if (IsDateText(s)) return ScheduleKind::kDate;
  return ScheduleKind::kCron;
}

std::unique_ptr<scheduler> schedulerFactory(std::string_view s) {
  switch (ClassifySchedule(s)) {
    case ScheduleKind::kNever:
      return std::make_unique<scheduleNever>();
    case ScheduleKind::kDuration:
      return std::make_unique<scheduleDuration>(s);
    case ScheduleKind::kDue:
      return std::make_unique<scheduleDue>(SaturatingDecimal(s));
    case ScheduleKind::kDate:
      return std::make_unique<scheduleEZDate>(s);
    case ScheduleKind::kCron:
      break;
  }
  return std::make_unique<scheduleCron>(s);
}

Error Next(std::string_view schedule, const Time& t, Time* out) {
  return schedulerFactory(schedule)->next(t, out);
}

bool ScheduleHasNext(std::string_view schedule, const Time& t) {
  switch (ClassifySchedule(schedule)) {
    case ScheduleKind::kNever:
    case ScheduleKind::kDue:
      return true;
    case ScheduleKind::kDuration: {
      Time next;
      return DurationNext(schedule, t, &next);
    }
    case ScheduleKind::kDate: {
      cctz::civil_second date;
      return DateOfText(schedule, &date);
    }
    case ScheduleKind::kCron:
      break;
  }
  return ParsedCron(schedule) != nullptr;
}

bool ScheduleTriggered(std::string_view schedule, int64_t ts) {
  const Time base = TimeOfTS(ts);
  Time next;
  bool ok = true;
  switch (ClassifySchedule(schedule)) {
    case ScheduleKind::kNever:
      next = never();
      break;
    case ScheduleKind::kDuration:
      ok = DurationNext(schedule, base, &next);
      break;
    case ScheduleKind::kDue:
      next = TimeOfTS(SaturatingDecimal(schedule));
      break;
    case ScheduleKind::kDate: {
      cctz::civil_second date;
      ok = DateOfText(schedule, &date);
      if (ok) next = Time::FromCivil(date, LocalZone());
      break;
    }
    case ScheduleKind::kCron: {
      const CronSchedule* cron = ParsedCron(schedule);
      ok = cron != nullptr;
      if (ok) next = cron->Next(base);
      break;
    }
  }
  return ok && Now() > next;
}

}  // namespace lorvex

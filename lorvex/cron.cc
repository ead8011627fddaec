// How the search works. An occurrence is an instant whose local reading in
// the expression's zone has a matching month, day, hour and minute and second
// 0. The search walks the instants after the base time in segments over
// which the zone's UTC offset stays constant (from one offset change to the
// next). Inside a segment local time runs in step with real time, so the
// search happens on the calendar: it skips whole months, days and hours that
// cannot match and then picks the first matching minute, and turns that
// minute back into an instant by its distance from the segment's start. When
// the segment ends before a match, the search continues with the next one.
//
// Daylight saving follows from this: a local time that a change skips (02:30
// on the spring-forward day in Berlin) is no reading of any instant and so
// never matches; that day has no occurrence at 02:30. A local time that a
// change repeats (01:30 on the fall-back day in New York) is the reading of
// two instants, one in each segment, and both are occurrences.
//
// Range: the horizon ends at the end of the fifth calendar year after the
// year of the start and also at the last second of int64; no occurrence
// before either gives the zero time, as for an expression that never
// matches. The calendar (cctz) has 64-bit years, so readings of any int64
// second are exact.
#include "lorvex/cron.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <string>

#include "lorvex/ascii.h"
#include "lorvex/duration.h"

namespace lorvex {
namespace {

using Seconds = cctz::time_point<cctz::seconds>;

constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max();
constexpr int64_t kSecondsPerDay = 86400;
// Longer than any search horizon (five years and the rest of the first).
constexpr int64_t kLongestSegment = int64_t{7} * 366 * kSecondsPerDay;
// Transitions of a zone's rule that cctz no longer lists (far in the future)
// are found by comparing offsets this far apart; rule changes are months
// apart, so a week cannot hide two of them.
constexpr int64_t kProbeSpan = 7 * kSecondsPerDay;

Seconds AsTimePoint(int64_t s) { return Seconds(cctz::seconds(s)); }

// a + b for b >= 0, at most kMaxSeconds.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? kMaxSeconds : sum;
}

// b - a for b >= a, at most kLongestSegment.
int64_t CappedDistance(int64_t a, int64_t b) {
  int64_t d;
  if (__builtin_sub_overflow(b, a, &d)) return kLongestSegment;
  return std::min(d, kLongestSegment);
}

// The smallest set bit of `mask` at or above `from`, or 64 when there is none.
int NextBit(uint64_t mask, int from) {
  const uint64_t rest = mask & (~uint64_t{0} << from);
  return rest == 0 ? 64 : std::countr_zero(rest);
}

// Sunday is 0.
int WeekdayIndex(const cctz::civil_day& d) {
  switch (cctz::get_weekday(d)) {
    case cctz::weekday::sunday:
      return 0;
    case cctz::weekday::monday:
      return 1;
    case cctz::weekday::tuesday:
      return 2;
    case cctz::weekday::wednesday:
      return 3;
    case cctz::weekday::thursday:
      return 4;
    case cctz::weekday::friday:
      return 5;
    case cctz::weekday::saturday:
      return 6;
  }
  return 0;
}

int DaysInMonth(const cctz::civil_day& d) {
  const cctz::civil_month next = cctz::civil_month(d) + 1;
  return static_cast<int>(cctz::civil_day(next) - cctz::civil_day(cctz::civil_month(d)));
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

Error CronError(std::string_view what, std::string_view text) {
  return Error::New("cron: " + std::string(what) + " \"" + std::string(text) + "\"");
}

// ---- Zone prefix ----

Error LoadZone(std::string_view name, cctz::time_zone* zone) {
  if (name.empty() || name == "UTC") {
    *zone = cctz::utc_time_zone();
    return Error();
  }
  if (name == "Local") {
    *zone = LocalZone();
    return Error();
  }
  // Only names inside the zone database, not paths elsewhere, and not
  // cctz's "libc:" zones, which lean on the C library's conversions and
  // give nonsense calendar fields (a year of 2^63 - 1) far from the epoch.
  if (name.front() == '/' || name.find("..") != std::string_view::npos ||
      name.starts_with("libc:") || name.find('\0') != std::string_view::npos ||
      !cctz::load_time_zone(std::string(name), zone)) {
    return CronError("unknown time zone", name);
  }
  return Error();
}

// Splits off a "TZ=name " or "CRON_TZ=name " prefix, leaving the expression
// in *expr; without a prefix the zone is the local one.
Error ParseZonePrefix(std::string_view text, std::string_view* expr, cctz::time_zone* zone) {
  size_t name_start = 0;
  if (text.starts_with("TZ=")) {
    name_start = 3;
  } else if (text.starts_with("CRON_TZ=")) {
    name_start = 8;
  } else {
    *expr = text;
    *zone = LocalZone();
    return Error();
  }
  const size_t space = text.find(' ', name_start);
  if (space == std::string_view::npos) return CronError("zone prefix without expression", text);
  *expr = Trim(text.substr(space + 1));
  return LoadZone(text.substr(name_start, space - name_start), zone);
}

// ---- Fields ----

struct FieldSpan {
  const char* what;
  int min;
  int max;
  const std::array<std::string_view, 12>* names;  // names[i] is min + i
  int name_count;
};

constexpr std::array<std::string_view, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 12> kWeekdayNames = {"sun", "mon", "tue", "wed",
                                                            "thu", "fri", "sat"};

constexpr FieldSpan kMinuteSpan{"minute", 0, 59, nullptr, 0};
constexpr FieldSpan kHourSpan{"hour", 0, 23, nullptr, 0};
constexpr FieldSpan kDomSpan{"day of month", 1, 31, nullptr, 0};
constexpr FieldSpan kMonthSpan{"month", 1, 12, &kMonthNames, 12};
constexpr FieldSpan kDowSpan{"day of week", 0, 6, &kWeekdayNames, 7};

bool EqualsIgnoringCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Decimal digits only; false for anything else or a value above `limit`.
bool ParseSmallNumber(std::string_view text, int limit, int* out) {
  if (text.empty()) return false;
  int value = 0;
  for (char c : text) {
    if (!IsAsciiDigit(c)) return false;
    value = value * 10 + (c - '0');
    if (value > limit) return false;
  }
  *out = value;
  return true;
}

// A decimal step of 1 or more. Steps beyond every span are capped: they all
// leave only the start.
bool ParseStep(std::string_view text, int* step) {
  constexpr int kLargestStep = 100;
  if (text.empty()) return false;
  int value = 0;
  for (char c : text) {
    if (!IsAsciiDigit(c)) return false;
    value = std::min(value * 10 + (c - '0'), kLargestStep);
  }
  *step = value;
  return value >= 1;
}

// A number or a name of the field; the span is checked by the caller.
Error ParseValue(std::string_view text, const FieldSpan& span, int* value) {
  // Larger numbers are out of every span; the cap keeps the sum in range.
  constexpr int kLargestChecked = 1000;
  if (ParseSmallNumber(text, kLargestChecked, value)) return Error();
  for (int i = 0; i < span.name_count; ++i) {
    if (EqualsIgnoringCase(text, (*span.names)[static_cast<size_t>(i)])) {
      *value = span.min + i;
      return Error();
    }
  }
  return CronError(std::string("bad ") + span.what + " value", text);
}

// Sets the bits of one range ("*", "5", "1-5", "mon-fri", "5/15", "*/2").
Error ParseRange(std::string_view range, const FieldSpan& span, uint64_t* bits,
                 bool* unrestricted) {
  const size_t slash = range.find('/');
  const std::string_view values = range.substr(0, slash);
  if (slash != std::string_view::npos && range.find('/', slash + 1) != std::string_view::npos) {
    return CronError("more than one \"/\" in", range);
  }
  int start;
  int end;
  const bool whole_span = values == "*" || values == "?";
  if (whole_span) {
    start = span.min;
    end = span.max;
  } else {
    const size_t dash = values.find('-');
    if (dash != std::string_view::npos && values.find('-', dash + 1) != std::string_view::npos) {
      return CronError("more than one \"-\" in", range);
    }
    if (Error e = ParseValue(values.substr(0, dash), span, &start); !e.ok()) return e;
    end = start;
    if (dash != std::string_view::npos) {
      if (Error e = ParseValue(values.substr(dash + 1), span, &end); !e.ok()) return e;
    }
  }
  int step = 1;
  if (slash != std::string_view::npos) {
    if (!ParseStep(range.substr(slash + 1), &step)) return CronError("bad step in", range);
    // A single value with a step runs to the end of the span.
    if (!whole_span && values.find('-') == std::string_view::npos) end = span.max;
  }
  if (start < span.min) return CronError(std::string(span.what) + " below its span in", range);
  if (end > span.max) return CronError(std::string(span.what) + " beyond its span in", range);
  if (start > end) return CronError("start after end in", range);
  for (int v = start; v <= end; v += step) *bits |= uint64_t{1} << v;
  if (whole_span && step < 2) *unrestricted = true;
  return Error();
}

Error ParseField(std::string_view field, const FieldSpan& span, uint64_t* bits,
                 bool* unrestricted) {
  while (true) {
    const size_t comma = field.find(',');
    const std::string_view range = field.substr(0, comma);
    if (!range.empty()) {
      if (Error e = ParseRange(range, span, bits, unrestricted); !e.ok()) return e;
    }
    if (comma == std::string_view::npos) return Error();
    field.remove_prefix(comma + 1);
  }
}

// The whitespace-separated fields of `text`; false when there are not `n`.
template <size_t n>
bool SplitFields(std::string_view text, std::array<std::string_view, n>* fields) {
  size_t count = 0;
  size_t i = 0;
  while (true) {
    while (i < text.size() && IsAsciiSpace(text[i])) ++i;
    if (i == text.size()) return count == n;
    const size_t begin = i;
    while (i < text.size() && !IsAsciiSpace(text[i])) ++i;
    if (count == n) return false;
    (*fields)[count++] = text.substr(begin, i - begin);
  }
}

}  // namespace

Error CronSchedule::Parse(std::string_view text, CronSchedule* out) {
  CronSchedule cron;
  std::string_view expr;
  if (Error e = ParseZonePrefix(text, &expr, &cron.zone_); !e.ok()) return e;
  Error e = expr.starts_with('@') ? cron.ParseDescriptor(expr) : cron.ParseFields(expr);
  if (!e.ok()) return e;
  *out = cron;
  return Error();
}

Error CronSchedule::ParseDescriptor(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kDescriptors[] = {
      {"@yearly", "0 0 1 1 *"}, {"@annually", "0 0 1 1 *"}, {"@monthly", "0 0 1 * *"},
      {"@weekly", "0 0 * * 0"}, {"@daily", "0 0 * * *"},    {"@midnight", "0 0 * * *"},
      {"@hourly", "0 * * * *"},
  };
  for (const auto& [name, fields] : kDescriptors) {
    if (text == name) return ParseFields(fields);
  }
  constexpr std::string_view kEvery = "@every ";
  if (!text.starts_with(kEvery)) return CronError("unknown descriptor", text);
  int64_t nanos;
  if (Error e = ParseEveryInterval(text.substr(kEvery.size()), &nanos); !e.ok()) {
    return Error::Wrap("cron: " + e.text(), e);
  }
  // Shorter intervals, zero and negative ones too, would repeat at once.
  every_seconds_ = nanos < kNanosPerSecond ? 1 : nanos / kNanosPerSecond;
  return Error();
}

Error CronSchedule::ParseFields(std::string_view text) {
  std::array<std::string_view, 5> fields;
  if (!SplitFields(text, &fields)) return CronError("expected five fields in", text);
  bool ignored = false;
  Error e = ParseField(fields[0], kMinuteSpan, &minute_, &ignored);
  if (e.ok()) e = ParseField(fields[1], kHourSpan, &hour_, &ignored);
  if (e.ok()) e = ParseField(fields[2], kDomSpan, &dom_, &dom_unrestricted_);
  if (e.ok()) e = ParseField(fields[3], kMonthSpan, &month_, &ignored);
  if (e.ok()) e = ParseField(fields[4], kDowSpan, &dow_, &dow_unrestricted_);
  return e;
}

// ---- Search ----

bool CronSchedule::CanMatch() const {
  if (minute_ == 0 || hour_ == 0 || month_ == 0) return false;
  if (dom_unrestricted_ || dow_unrestricted_) return dom_ != 0 && dow_ != 0;
  return dom_ != 0 || dow_ != 0;
}

bool CronSchedule::DayMatches(const cctz::civil_day& d) const {
  const bool dom = (dom_ >> d.day()) & 1;
  const bool dow = (dow_ >> WeekdayIndex(d)) & 1;
  if (dom_unrestricted_ || dow_unrestricted_) return dom && dow;
  return dom || dow;
}

// The day after `d` that may match. When only the day of month decides (the
// weekday field is unrestricted or empty), that is the next day of the month
// in the field, else the first of the next month.
cctz::civil_day CronSchedule::NextDayToTry(const cctz::civil_day& d) const {
  const bool only_dom = dow_unrestricted_ || (!dom_unrestricted_ && dow_ == 0);
  if (!only_dom) return d + 1;
  const int next = NextBit(dom_, d.day() + 1);
  if (next > DaysInMonth(d)) return cctz::civil_day(cctz::civil_month(d) + 1);
  return cctz::civil_day(d.year(), d.month(), next);
}

// The first matching minute at or after `m` and before `limit`.
bool CronSchedule::FindMinute(cctz::civil_minute m, const cctz::civil_second& limit,
                              cctz::civil_minute* out) const {
  while (cctz::civil_second(m) < limit) {
    if (const int month = NextBit(month_, m.month()); month != m.month()) {
      m = month > 12 ? cctz::civil_minute(cctz::civil_year(m) + 1)
                     : cctz::civil_minute(m.year(), month, 1, 0, 0);
      continue;
    }
    const cctz::civil_day day(m);
    if (!DayMatches(day)) {
      m = cctz::civil_minute(NextDayToTry(day));
      continue;
    }
    if (const int hour = NextBit(hour_, m.hour()); hour != m.hour()) {
      m = hour > 23 ? cctz::civil_minute(day + 1)
                    : cctz::civil_minute(m.year(), m.month(), m.day(), hour, 0);
      continue;
    }
    if (const int minute = NextBit(minute_, m.minute()); minute != m.minute()) {
      m = minute > 59 ? cctz::civil_minute(cctz::civil_hour(m) + 1)
                      : cctz::civil_minute(m.year(), m.month(), m.day(), m.hour(), minute);
      continue;
    }
    *out = m;
    return true;
  }
  return false;
}

// The first instant in (start, end] whose offset differs from start's, given
// that end's does.
int64_t CronSchedule::OffsetChangeBefore(int64_t start, int64_t end) const {
  const int offset = zone_.lookup(AsTimePoint(start)).offset;
  int64_t same = start;
  int64_t changed = end;
  while (changed - same > 1) {
    const int64_t mid = same + (changed - same) / 2;
    if (zone_.lookup(AsTimePoint(mid)).offset == offset) {
      same = mid;
    } else {
      changed = mid;
    }
  }
  return changed;
}

CronSchedule::Segment CronSchedule::SegmentFrom(int64_t start, const cctz::civil_second& cs) const {
  int64_t end;
  cctz::time_zone::civil_transition transition;
  if (zone_.next_transition(AsTimePoint(start), &transition)) {
    end = zone_.lookup(transition.to).trans.time_since_epoch().count();
  } else if (!zone_.prev_transition(AsTimePoint(start), &transition)) {
    end = SaturatingAdd(start, kLongestSegment);  // a zone without transitions
  } else {
    // Beyond the transitions cctz lists, the zone's rule still applies.
    end = SaturatingAdd(start, kProbeSpan);
    const int offset = zone_.lookup(AsTimePoint(start)).offset;
    if (zone_.lookup(AsTimePoint(end)).offset != offset) end = OffsetChangeBefore(start, end);
  }
  end = std::max(end, SaturatingAdd(start, 1));
  return Segment{end, cs + CappedDistance(start, end)};
}

Time CronSchedule::NextEvery(const Time& t) const {
  int64_t next;
  if (__builtin_add_overflow(t.unix_seconds(), every_seconds_, &next)) next = kMaxSeconds;
  return Time(next, 0, t.zone());
}

Time CronSchedule::Next(const Time& t) const {
  if (every_seconds_ > 0) return NextEvery(t);
  int64_t start;
  if (!CanMatch() || __builtin_add_overflow(t.unix_seconds(), 1, &start)) return Time();
  cctz::civil_second cs = zone_.lookup(AsTimePoint(start)).cs;
  // No zone reads a representable instant that close to the last civil
  // year, but the horizon must not overflow if one did.
  if (cs.year() > std::numeric_limits<cctz::year_t>::max() - 6) return Time();
  const cctz::civil_second horizon(cctz::civil_year(cs) + 6);
  while (cs < horizon) {
    const Segment segment = SegmentFrom(start, cs);
    // The first whole minute of the local clock at or after cs.
    cctz::civil_minute first(cs);
    if (cctz::civil_second(first) < cs) first += 1;
    cctz::civil_minute found;
    if (FindMinute(first, std::min(segment.civil_end, horizon), &found)) {
      int64_t at;
      if (__builtin_add_overflow(start, cctz::civil_second(found) - cs, &at)) return Time();
      return Time(at, 0, t.zone());
    }
    if (segment.end == kMaxSeconds) return Time();
    start = segment.end;
    cs = zone_.lookup(AsTimePoint(start)).cs;
  }
  return Time();
}

}  // namespace lorvex

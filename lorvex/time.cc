#include "lorvex/time.h"

#include <cctz/zone_info_source.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "lorvex/ascii.h"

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

// ---------------------------------------------------------------------------
// Zones from POSIX TZ rules

namespace {

// One end of daylight-saving time in a rule: a day of the year and the local
// time of day, on the clock in effect until then.
struct RuleDate {
  enum Kind : uint8_t {
    kJulian,     // "Jn": day n from 1 to 365, February 29 never counted
    kZeroBased,  // "n": day n from 0 to 365, February 29 counted
    kMonthWeek,  // "Mm.w.d": weekday d (0 Sunday) of week w (5 the last) of month m
  };
  Kind kind = kMonthWeek;
  int day = 0;  // n, or d
  int month = 0;
  int week = 0;
  int32_t time = 7200;  // seconds after midnight; may be negative or past a day
};

// What a TZ rule says: the standard time's abbreviation and offset (east of
// UTC), and when it has one, daylight-saving time's and when it begins and
// ends each year.
struct PosixRule {
  std::string std_abbr;
  int32_t std_offset = 0;
  std::string dst_abbr;  // empty: no daylight-saving time
  int32_t dst_offset = 0;
  RuleDate start, end;
};

// Reads a TZ rule in the form the C library takes when TZ names no zone
// file: std offset [dst [offset] [,start[/time],end[/time]]], names of at
// least three letters or in angle brackets, offsets in hours west of UTC
// with optional minutes and seconds. Daylight-saving time without dates
// follows the rule of the United States, as the C library's default does.
class PosixRuleReader {
 public:
  explicit PosixRuleReader(std::string_view text) : text_(text) {}

  std::optional<PosixRule> Read() {
    PosixRule rule;
    int32_t west = 0;
    if (!Abbreviation(&rule.std_abbr) || !Offset(24, &west)) return std::nullopt;
    rule.std_offset = -west;
    if (AtEnd()) return rule;
    if (!Abbreviation(&rule.dst_abbr)) return std::nullopt;
    rule.dst_offset = rule.std_offset + 3600;
    if (!AtEnd() && Peek() != ',') {
      if (!Offset(24, &west)) return std::nullopt;
      rule.dst_offset = -west;
    }
    if (AtEnd()) {
      rule.start = RuleDate{RuleDate::kMonthWeek, 0, 3, 2, 7200};
      rule.end = RuleDate{RuleDate::kMonthWeek, 0, 11, 1, 7200};
      return rule;
    }
    if (!Eat(',') || !Date(&rule.start) || !Eat(',') || !Date(&rule.end) || !AtEnd()) {
      return std::nullopt;
    }
    return rule;
  }

 private:
  bool AtEnd() const { return pos_ == text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }

  bool Abbreviation(std::string* out) {
    const size_t start = pos_;
    if (Eat('<')) {
      while (IsAsciiLetter(Peek()) || IsAsciiDigit(Peek()) || Peek() == '+' || Peek() == '-')
        ++pos_;
      *out = std::string(text_.substr(start + 1, pos_ - start - 1));
      return Eat('>') && out->size() >= 3;
    }
    while (IsAsciiLetter(Peek())) ++pos_;
    *out = std::string(text_.substr(start, pos_ - start));
    return out->size() >= 3;
  }

  // A number of one or two digits from 0 to max.
  bool Number(int max, int* out) {
    if (!IsAsciiDigit(Peek())) return false;
    int n = 0;
    for (int digits = 0; digits < 3 && IsAsciiDigit(Peek()); ++digits)
      n = n * 10 + (text_[pos_++] - '0');
    *out = n;
    return n <= max;
  }

  // [+-]hh[:mm[:ss]], hours up to max_hours, as seconds.
  bool Offset(int max_hours, int32_t* out) {
    const bool negative = Eat('-');
    if (!negative) Eat('+');
    int hours = 0, minutes = 0, seconds = 0;
    if (!Number(max_hours, &hours)) return false;
    if (Eat(':') && (!Number(59, &minutes) || (Eat(':') && !Number(59, &seconds)))) {
      return false;
    }
    const int32_t value = hours * 3600 + minutes * 60 + seconds;
    *out = negative ? -value : value;
    return true;
  }

  bool Date(RuleDate* out) {
    if (Eat('J')) {
      out->kind = RuleDate::kJulian;
      if (!Number(365, &out->day) || out->day < 1) return false;
    } else if (Eat('M')) {
      out->kind = RuleDate::kMonthWeek;
      if (!Number(12, &out->month) || out->month < 1 || !Eat('.') || !Number(5, &out->week) ||
          out->week < 1 || !Eat('.') || !Number(6, &out->day)) {
        return false;
      }
    } else {
      out->kind = RuleDate::kZeroBased;
      if (!Number(365, &out->day)) return false;
    }
    out->time = 7200;
    return !Eat('/') || Offset(167, &out->time);
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// Days from 1970-01-01 to the day `date` names in `year`.
int64_t RuleDay(int64_t year, const RuleDate& date) {
  const cctz::civil_day jan1(year, 1, 1);
  const bool leap = cctz::civil_day(year, 3, 1) - cctz::civil_day(year, 2, 28) == 2;
  int64_t day = 0;
  switch (date.kind) {
    case RuleDate::kJulian:
      day = (cctz::civil_day(year, 1, 1) + (date.day - 1 + (leap && date.day >= 60 ? 1 : 0))) -
            cctz::civil_day(1970, 1, 1);
      return day;
    case RuleDate::kZeroBased:
      return (jan1 + date.day) - cctz::civil_day(1970, 1, 1);
    case RuleDate::kMonthWeek:
      break;
  }
  const cctz::civil_day first(year, date.month, 1);
  const int days_in_month = static_cast<int>(cctz::civil_day(year, date.month + 1, 1) - first);
  // cctz counts weekdays from Monday, the rule from Sunday.
  const int first_weekday = (static_cast<int>(cctz::get_weekday(first)) + 1) % 7;
  int mday = 1 + (date.day - first_weekday + 7) % 7 + 7 * (date.week - 1);
  while (mday > days_in_month) mday -= 7;
  return (first + (mday - 1)) - cctz::civil_day(1970, 1, 1);
}

// Appends [-]h:mm:ss of `seconds`.
void AppendClock(int32_t seconds, std::string* out) {
  if (seconds < 0) out->push_back('-');
  const int32_t v = seconds < 0 ? -seconds : seconds;
  auto two = [&](int32_t n) {
    out->push_back(static_cast<char>('0' + n / 10));
    out->push_back(static_cast<char>('0' + n % 10));
  };
  out->append(std::to_string(v / 3600));
  out->push_back(':');
  two(v / 60 % 60);
  out->push_back(':');
  two(v % 60);
}

void AppendRuleDate(const RuleDate& date, std::string* out) {
  switch (date.kind) {
    case RuleDate::kJulian:
      out->push_back('J');
      out->append(std::to_string(date.day));
      break;
    case RuleDate::kZeroBased:
      out->append(std::to_string(date.day));
      break;
    case RuleDate::kMonthWeek:
      out->push_back('M');
      out->append(std::to_string(date.month)).push_back('.');
      out->append(std::to_string(date.week)).push_back('.');
      out->append(std::to_string(date.day));
      break;
  }
  out->push_back('/');
  AppendClock(date.time, out);
}

// The rule written out in full, every part explicit.
std::string Canonical(const PosixRule& rule) {
  std::string out;
  out.push_back('<');
  out.append(rule.std_abbr).push_back('>');
  AppendClock(-rule.std_offset, &out);
  if (rule.dst_abbr.empty()) return out;
  out.push_back('<');
  out.append(rule.dst_abbr).push_back('>');
  AppendClock(-rule.dst_offset, &out);
  out.push_back(',');
  AppendRuleDate(rule.start, &out);
  out.push_back(',');
  AppendRuleDate(rule.end, &out);
  return out;
}

// The zone library's start of time, before every change a zone lists.
constexpr int64_t kBigBang = -(int64_t{1} << 59);

// The rule as zone data (the compiled form of the zone database, version
// 2): standard time, and with daylight-saving time the changes of 1970 and
// the rule itself for the zone library to carry on from there.
std::string ZoneData(const PosixRule& rule) {
  auto be32 = [](std::string* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(v >> shift));
  };
  auto be64 = [](std::string* out, uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out->push_back(static_cast<char>(v >> shift));
  };
  const bool dst = !rule.dst_abbr.empty();
  std::string chars = rule.std_abbr;
  chars.push_back('\0');
  if (dst) chars.append(rule.dst_abbr).push_back('\0');
  // The changes of 1970, in time order. The C library takes every year
  // before 1970 for 1970 itself, and every instant then for one before its
  // changes, so before 1970 the time of January 1, 1970 holds: standard
  // time, or in the southern hemisphere daylight-saving time, which a change
  // at the start of time brings in.
  std::vector<std::pair<int64_t, uint8_t>> changes;
  if (dst) {
    changes.emplace_back(RuleDay(1970, rule.start) * 86400 + rule.start.time - rule.std_offset, 1);
    changes.emplace_back(RuleDay(1970, rule.end) * 86400 + rule.end.time - rule.dst_offset, 0);
    std::sort(changes.begin(), changes.end());
    if (changes.front().second == 0) changes.insert(changes.begin(), {kBigBang, 1});
  }
  auto header = [&](std::string* out, uint32_t timecnt, uint32_t typecnt, uint32_t charcnt) {
    out->append("TZif2");
    out->append(15, '\0');
    for (uint32_t count : {0u, 0u, 0u, timecnt, typecnt, charcnt}) be32(out, count);
  };
  auto type = [&](std::string* out, int32_t offset, bool is_dst, uint8_t index) {
    be32(out, static_cast<uint32_t>(offset));
    out->push_back(is_dst ? 1 : 0);
    out->push_back(static_cast<char>(index));
  };
  std::string data;
  // The 32-bit block, which readers of version 2 skip: one type only.
  header(&data, 0, 1, 1);
  type(&data, 0, false, 0);
  data.push_back('\0');
  const auto types = static_cast<uint32_t>(dst ? 2 : 1);
  header(&data, static_cast<uint32_t>(changes.size()), types, static_cast<uint32_t>(chars.size()));
  for (const auto& change : changes) be64(&data, static_cast<uint64_t>(change.first));
  for (const auto& change : changes) data.push_back(static_cast<char>(change.second));
  type(&data, rule.std_offset, false, 0);
  if (dst) type(&data, rule.dst_offset, true, static_cast<uint8_t>(rule.std_abbr.size() + 1));
  data += chars;
  data.push_back('\n');
  if (dst) data += Canonical(rule);
  data.push_back('\n');
  return data;
}

}  // namespace

namespace {

// Zone data held in memory.
class DataSource final : public cctz::ZoneInfoSource {
 public:
  explicit DataSource(std::string data) : data_(std::move(data)) {}
  size_t Read(void* ptr, size_t size) override {
    const size_t n = std::min(size, data_.size() - pos_);
    std::memcpy(ptr, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  int Skip(size_t offset) override {
    if (offset > data_.size() - pos_) return -1;
    pos_ += offset;
    return 0;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

// The zone data made from rules, by the names they are loaded under. Those
// names hold a space, which no zone name in a schedule can, so only
// LoadPosixZone reaches them.
std::mutex rule_zones_mutex;
std::map<std::string, std::string>& RuleZones() {
  static std::map<std::string, std::string> zones;
  return zones;
}

constexpr std::string_view kRuleZonePrefix = "TZ rule ";

}  // namespace

bool LoadPosixZone(std::string_view text, cctz::time_zone* zone) {
  const std::optional<PosixRule> rule = PosixRuleReader(text).Read();
  if (!rule.has_value()) return false;
  const std::string name = std::string(kRuleZonePrefix) + std::string(text);
  {
    std::lock_guard<std::mutex> lock(rule_zones_mutex);
    RuleZones().emplace(name, ZoneData(*rule));
  }
  return cctz::load_time_zone(name, zone);
}

cctz::time_zone LocalZone() {
  static const cctz::time_zone zone = [] {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr && *tz == '\0') return cctz::utc_time_zone();
    // A TZ that names no zone file is a rule, as for the C library; one
    // with a leading colon always names a file. What reads as neither is
    // UTC.
    cctz::time_zone rule_zone;
    if (tz != nullptr && *tz != ':' && !cctz::load_time_zone(tz, &rule_zone) &&
        LoadPosixZone(tz, &rule_zone)) {
      return rule_zone;
    }
    return cctz::local_time_zone();
  }();
  return zone;
}

}  // namespace lorvex

// The zone library asks this factory for the data of every zone it loads:
// the data made from rules, else the zone database as by default.
namespace cctz_extension {
namespace {

std::unique_ptr<cctz::ZoneInfoSource> LoadZoneData(
    const std::string& name,
    const std::function<std::unique_ptr<cctz::ZoneInfoSource>(const std::string&)>& fallback) {
  if (name.starts_with(lorvex::kRuleZonePrefix)) {
    std::lock_guard<std::mutex> lock(lorvex::rule_zones_mutex);
    const auto it = lorvex::RuleZones().find(name);
    if (it == lorvex::RuleZones().end()) return nullptr;
    return std::make_unique<lorvex::DataSource>(it->second);
  }
  return fallback(name);
}

}  // namespace

ZoneInfoSourceFactory zone_info_source_factory = LoadZoneData;

}  // namespace cctz_extension

namespace lorvex {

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

#include "lorvex/ts.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "lorvex/yaml_read.h"

namespace lorvex {
namespace {

using Seconds = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

constexpr std::string_view kLayout = "Mon Jan _2 15:04:05 MST 2006";
constexpr const char kWeekdays[7][4] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr int64_t kSecondsPerDay = 86400;

// Abbreviations do not change after the transitions a zone lists explicitly
// (its rule just repeats), so walking the transitions stops here, at
// 2100-01-01 UTC.
constexpr int64_t kTransitionHorizon = 4102444800;
constexpr int kMaxTransitions = 20000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Formatting

void PutTwoDigits(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
}

void AppendYear(std::string* out, int64_t year) {
  if (year >= 0 && year <= 9999) {
    char buf[4];
    PutTwoDigits(buf, static_cast<int>(year / 100));
    PutTwoDigits(buf + 2, static_cast<int>(year % 100));
    out->append(buf, 4);
    return;
  }
  if (year < 0) out->push_back('-');
  // Civil years of 64-bit seconds stay far from the int64 limits, so the
  // magnitude cannot overflow.
  const int64_t magnitude = year < 0 ? -year : year;
  char buf[24];
  char* end = std::to_chars(buf, buf + sizeof buf, magnitude).ptr;
  for (auto width = end - buf; width < 4; ++width) out->push_back('0');
  out->append(buf, end);
}

// Error texts

// The text in double quotes, with quotes and backslashes escaped and bytes
// outside printable ASCII shown as \xNN, so that any input stays readable.
std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) {
      out.append("\\x");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xf]);
      continue;
    }
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

Error CannotParse(std::string_view text, std::string_view rest, std::string_view element) {
  return Error::New("parsing time " + Quote(text) + " as " + Quote(kLayout) + ": cannot parse " +
                    Quote(rest) + " as " + Quote(element));
}

Error OutOfRange(std::string_view text, std::string_view field) {
  return Error::New("parsing time " + Quote(text) + ": " + std::string(field) + " out of range");
}

Error ExtraText(std::string_view text, std::string_view rest) {
  return Error::New("parsing time " + Quote(text) + ": extra text: " + Quote(rest));
}

// The abbreviations a zone uses

// What a zone's transitions say about one abbreviation.
struct AbbreviationUse {
  std::string abbr;
  // The distinct offsets used under it, largest first, so that of two
  // readings of a repeated local time the earlier instant wins.
  std::vector<int32_t> offsets;
  // Each period of time under it: its start and offset, in time order.
  std::vector<std::pair<int64_t, int32_t>> periods;
};

class ZoneAbbreviations {
 public:
  explicit ZoneAbbreviations(const cctz::time_zone& zone) {
    cctz::time_zone::civil_transition transition;
    if (!zone.next_transition(Seconds::min(), &transition)) {
      AddPeriod(zone.lookup(Seconds(std::chrono::seconds(0))), std::numeric_limits<int64_t>::min());
      return;
    }
    Seconds at = zone.lookup(transition.to).trans;
    AddPeriod(zone.lookup(at - std::chrono::seconds(1)), std::numeric_limits<int64_t>::min());
    for (int n = 0; n < kMaxTransitions; ++n) {
      const int64_t start = at.time_since_epoch().count();
      AddPeriod(zone.lookup(at), start);
      if (start > kTransitionHorizon || !zone.next_transition(at, &transition)) break;
      const Seconds next = zone.lookup(transition.to).trans;
      if (next <= at) break;  // guards against a zone that stops advancing
      at = next;
    }
  }

  const AbbreviationUse* Find(std::string_view abbr) const {
    for (const AbbreviationUse& use : uses_) {
      if (use.abbr == abbr) return &use;
    }
    return nullptr;
  }

 private:
  void AddPeriod(const cctz::time_zone::absolute_lookup& lookup, int64_t start) {
    AbbreviationUse* use = nullptr;
    for (AbbreviationUse& known : uses_) {
      if (known.abbr == lookup.abbr) use = &known;
    }
    if (use == nullptr) use = &uses_.emplace_back(AbbreviationUse{lookup.abbr, {}, {}});
    use->periods.emplace_back(start, lookup.offset);
    auto pos = use->offsets.begin();
    while (pos != use->offsets.end() && *pos > lookup.offset) ++pos;
    if (pos == use->offsets.end() || *pos != lookup.offset) use->offsets.insert(pos, lookup.offset);
  }

  std::vector<AbbreviationUse> uses_;
};

// Built once per zone and thread: every date text read needs it, and the
// walk over a zone's transitions costs far more than the reading itself.
const ZoneAbbreviations& AbbreviationsOf(const cctz::time_zone& zone) {
  thread_local std::vector<std::pair<cctz::time_zone, std::unique_ptr<ZoneAbbreviations>>> cache;
  for (const auto& [cached_zone, table] : cache) {
    if (cached_zone == zone) return *table;
  }
  cache.emplace_back(zone, std::make_unique<ZoneAbbreviations>(zone));
  return *cache.back().second;
}

// The offset of `use` for the local time `local` (its fields read as if in
// UTC): the one in effect then, else the one it last had before, else the
// first it had after.
int32_t OffsetAt(const AbbreviationUse& use, const cctz::time_zone& zone, int64_t local) {
  for (const int32_t offset : use.offsets) {
    const auto lookup = zone.lookup(Seconds(std::chrono::seconds(local - offset)));
    if (lookup.offset == offset && use.abbr == lookup.abbr) return offset;
  }
  const auto* chosen = &use.periods.front();
  for (const auto& period : use.periods) {
    if (period.first > local) break;
    chosen = &period;
  }
  return chosen->second;
}

// Parsing

// days * 86400 + seconds_of_day, false when it leaves 64 bits. Days before
// the epoch count from the end of the day before, so that the earliest
// timestamp, late on its day, does not pass through an overflow.
bool LocalSeconds(int64_t days, int64_t seconds_of_day, int64_t* out) {
  if (days < 0) {
    ++days;
    seconds_of_day -= kSecondsPerDay;
  }
  return !__builtin_mul_overflow(days, kSecondsPerDay, out) &&
         !__builtin_add_overflow(*out, seconds_of_day, out);
}

// A cursor over the date text, with the whole text kept for the errors.
class DateTextReader {
 public:
  DateTextReader(std::string_view text, const cctz::time_zone& zone) : text_(text), zone_(zone) {}

  Error Read(TS* out) {
    int weekday = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int64_t year = 0;
    int32_t offset = 0;
    std::string_view abbr;
    if (Error e = ReadName(kWeekdays, 7, "Mon", &weekday); !e.ok()) return e;
    if (Error e = ReadSpaces(); !e.ok()) return e;
    if (Error e = ReadName(kMonths, 12, "Jan", &month); !e.ok()) return e;
    if (Error e = ReadSpaces(); !e.ok()) return e;
    if (Error e = ReadNumber(1, "_2", &day); !e.ok()) return e;
    if (day < 1 || day > 31) return OutOfRange(text_, "day");
    if (Error e = ReadSpaces(); !e.ok()) return e;
    if (Error e = ReadNumber(1, "15", &hour); !e.ok()) return e;
    if (hour > 23) return OutOfRange(text_, "hour");
    if (Error e = ReadChar(':'); !e.ok()) return e;
    if (Error e = ReadNumber(2, "04", &minute); !e.ok()) return e;
    if (minute > 59) return OutOfRange(text_, "minute");
    if (Error e = ReadChar(':'); !e.ok()) return e;
    if (Error e = ReadNumber(2, "05", &second); !e.ok()) return e;
    if (second > 59) return OutOfRange(text_, "second");
    if (Error e = ReadSpaces(); !e.ok()) return e;
    if (Error e = ReadAbbreviation(&abbr, &offset); !e.ok()) return e;
    if (Error e = ReadSpaces(); !e.ok()) return e;
    if (Error e = ReadYear(&year); !e.ok()) return e;
    if (pos_ != text_.size()) return ExtraText(text_, Rest());
    if (!IsRealDay(year, month + 1, day)) return OutOfRange(text_, "day");
    int64_t local;
    if (!LocalSeconds(DaysSinceEpoch(year, month + 1, day), hour * 3600 + minute * 60 + second,
                      &local)) {
      return OutOfRange(text_, "year");
    }
    if (!abbr.empty()) offset = ResolveOffset(abbr, local, offset);
    int64_t ts;
    if (__builtin_sub_overflow(local, static_cast<int64_t>(offset), &ts)) {
      return OutOfRange(text_, "year");
    }
    *out = ts;
    return Error();
  }

 private:
  std::string_view Rest() const { return text_.substr(pos_); }
  bool At(size_t i, bool (*is)(char)) const { return i < text_.size() && is(text_[i]); }

  Error ReadName(const char (*names)[4], int count, std::string_view element, int* index) {
    if (text_.size() - pos_ >= 3) {
      for (int i = 0; i < count; ++i) {
        if (std::memcmp(text_.data() + pos_, names[i], 3) == 0) {
          *index = i;
          pos_ += 3;
          return Error();
        }
      }
    }
    return CannotParse(text_, Rest(), element);
  }

  // One space of the layout matches any run of spaces, which is what lets a
  // day be written with or without its padding.
  Error ReadSpaces() {
    if (pos_ >= text_.size() || text_[pos_] != ' ') return CannotParse(text_, Rest(), " ");
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    return Error();
  }

  Error ReadChar(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) {
      return CannotParse(text_, Rest(), std::string_view(&c, 1));
    }
    ++pos_;
    return Error();
  }

  // Two digits, or one when `min_digits` allows.
  Error ReadNumber(int min_digits, std::string_view element, int* value) {
    if (!At(pos_, IsDigit)) return CannotParse(text_, Rest(), element);
    if (!At(pos_ + 1, IsDigit)) {
      if (min_digits > 1) return CannotParse(text_, Rest(), element);
      *value = text_[pos_++] - '0';
      return Error();
    }
    *value = (text_[pos_] - '0') * 10 + (text_[pos_ + 1] - '0');
    pos_ += 2;
    return Error();
  }

  // Four digits, as written for the years 0000 to 9999. Longer and negative
  // years, as written for timestamps beyond that span, read back too, so
  // that a rewritten file never holds a timestamp it cannot read; twelve
  // digits reach the ends of the 64-bit seconds.
  Error ReadYear(int64_t* year) {
    const size_t start = pos_;
    const bool negative = pos_ < text_.size() && text_[pos_] == '-';
    size_t i = pos_ + (negative ? 1 : 0);
    size_t digits = 0;
    while (At(i + digits, IsDigit) && digits < kMaxYearDigits) ++digits;
    if (digits < 4) return CannotParse(text_, Rest(), "2006");
    *year = 0;
    for (size_t k = 0; k < digits; ++k) *year = *year * 10 + (text_[i + k] - '0');
    if (negative) *year = -*year;
    pos_ = start + (negative ? 1 : 0) + digits;
    return Error();
  }
  static constexpr size_t kMaxYearDigits = 12;

  // Reads three to six letters, a "GMT" with a signed hour count, or a
  // numeric abbreviation such as "+03" or "-0330". Sets *abbr to the
  // abbreviation for the zone to resolve and *offset to what holds when the
  // zone does not know it: zero, or the hours of a "GMT+3". "UTC" needs no
  // zone and leaves *abbr empty.
  Error ReadAbbreviation(std::string_view* abbr, int32_t* offset) {
    const size_t start = pos_;
    size_t end = start;
    *offset = 0;
    if (At(end, IsLetter)) {
      while (At(end, IsLetter)) ++end;
      const std::string_view letters = text_.substr(start, end - start);
      if (letters.size() < 3 || letters.size() > 6) return CannotParse(text_, Rest(), "MST");
      if (letters == "UTC") {
        pos_ = end;
        *abbr = {};
        return Error();
      }
      if (letters == "GMT" && end < text_.size() && (text_[end] == '+' || text_[end] == '-')) {
        return ReadGMTOffset(abbr, offset);
      }
    } else if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) {
      ++end;
      while (At(end, IsDigit)) ++end;
      if (end - start != 3 && end - start != 5) return CannotParse(text_, Rest(), "MST");
    } else {
      return CannotParse(text_, Rest(), "MST");
    }
    *abbr = text_.substr(start, end - start);
    pos_ = end;
    return Error();
  }

  Error ReadGMTOffset(std::string_view* abbr, int32_t* offset) {
    const size_t start = pos_;
    size_t end = start + 4;  // past "GMT" and the sign
    int hours = 0;
    while (At(end, IsDigit) && end - start < 6) hours = hours * 10 + (text_[end++] - '0');
    if (end == start + 4 || At(end, IsDigit) || hours > 23) {
      return CannotParse(text_, Rest(), "MST");
    }
    *offset = (text_[start + 3] == '-' ? -hours : hours) * 3600;
    *abbr = text_.substr(start, end - start);
    pos_ = end;
    return Error();
  }

  // The local zone's own reading of the abbreviation comes first; unknown
  // ones keep the offset read from the text, which is zero unless it is a
  // "GMT" with hours.
  int32_t ResolveOffset(std::string_view abbr, int64_t local, int32_t fallback) const {
    const AbbreviationUse* use = AbbreviationsOf(zone_).Find(abbr);
    return use == nullptr ? fallback : OffsetAt(*use, zone_, local);
  }

  std::string_view text_;
  const cctz::time_zone& zone_;
  size_t pos_ = 0;
};

// Numbers in YAML

// A YAML float cut toward zero; false when it is none or the result does not
// fit in 64 bits (infinities and NaN included).
bool ParseYamlFloatTruncated(std::string_view text, int64_t* out) {
  std::string digits;
  digits.reserve(text.size());
  for (const char c : text) {
    if (c != '_') digits.push_back(c);
  }
  size_t i = 0;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) ++i;
  // from_chars would take a second sign, "inf" and "nan", none of them YAML.
  if (i >= digits.size() || !(IsDigit(digits[i]) || digits[i] == '.')) return false;
  double value;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data() + i, end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end) return false;
  if (negative) value = -value;
  // The int64 range is [-2^63, 2^63); both limits are exact doubles.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return false;
  *out = static_cast<int64_t>(value);
  return true;
}

}  // namespace

Time TimeOfTS(TS ts) {
  if (ts == 0) return Now().Truncated();
  return Time(ts, 0, LocalZone());
}

std::string FormatDateTextIn(TS ts, const cctz::time_zone& zone) {
  const auto lookup = zone.lookup(Seconds(std::chrono::seconds(ts)));
  const cctz::civil_second& cs = lookup.cs;
  const int weekday = static_cast<int>(cctz::get_weekday(cctz::civil_day(cs)));
  // "Mon Jan _2 15:04:05 "
  char head[20];
  std::memcpy(head, kWeekdays[weekday], 3);
  head[3] = ' ';
  std::memcpy(head + 4, kMonths[cs.month() - 1], 3);
  head[7] = ' ';
  PutTwoDigits(head + 8, cs.day());
  if (head[8] == '0') head[8] = ' ';
  head[10] = ' ';
  PutTwoDigits(head + 11, cs.hour());
  head[13] = ':';
  PutTwoDigits(head + 14, cs.minute());
  head[16] = ':';
  PutTwoDigits(head + 17, cs.second());
  std::string out;
  out.reserve(sizeof head + 1 + std::strlen(lookup.abbr) + 1 + 4);
  out.append(head, 19).push_back(' ');
  out.append(lookup.abbr).push_back(' ');
  AppendYear(&out, cs.year());
  return out;
}

std::string FormatDateText(TS ts) {
  return FormatDateTextIn(TimeOfTS(ts).unix_seconds(), LocalZone());
}

Error ParseDateTextIn(std::string_view text, const cctz::time_zone& zone, TS* out) {
  return DateTextReader(text, zone).Read(out);
}

Error ParseDateText(std::string_view text, TS* out) {
  return ParseDateTextIn(text, LocalZone(), out);
}

// Numbers that do not fit in 64 bits, infinities and NaN are not read as
// numbers; they go on to the date text, which rejects them naming the text.
Error UnmarshalTS(const yaml::Node& node, TS* out) {
  if (node.kind != yaml::Kind::kScalar) return Error::New("illegal TS");
  if (node.IsNull()) {
    *out = 0;
    return Error();
  }
  if (node.tag == yaml::Tag::kInt || node.tag == yaml::Tag::kFloat) {
    // A resolver may call "09" a float and "1_" an int; trying both keeps
    // this independent of such borderline choices.
    if (ParseYamlInt(node.value, out) || ParseYamlFloatTruncated(node.value, out)) {
      return Error();
    }
  }
  return ParseDateText(node.value, out);
}

// The reader's own integer syntax, so that whatever it resolves as an int
// reads as that number here.
bool ParseYamlInt(std::string_view text, int64_t* out) { return yaml::ParseInt(text, out); }

}  // namespace lorvex

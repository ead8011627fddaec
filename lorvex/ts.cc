#include "lorvex/ts.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lorvex/ascii.h"
#include "lorvex/yaml_scalar.h"

namespace lorvex {
namespace {

using Seconds = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

constexpr const char kWeekdays[7][4] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr int64_t kSecondsPerDay = 86400;

// Abbreviations do not change after the transitions a zone lists explicitly
// (its rule just repeats), so walking the transitions stops here, at
// 2100-01-01 UTC.
constexpr int64_t kTransitionHorizon = 4102444800;
constexpr int kMaxTransitions = 20000;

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

constexpr std::string_view kExample = "Sat Mar  5 09:07:03 CET 2022";

// The text in double quotes, backslashes and control characters shown as in
// every other message (EscapeControls) and quotes escaped.
std::string QuoteInMessage(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : EscapeControls(text)) {
    if (c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

Error NotADateText(std::string_view text, std::string_view why) {
  return Error::New("ts " + QuoteInMessage(text) + " is not a date text such as " +
                    QuoteInMessage(kExample) + ": " + std::string(why));
}

Error Expected(std::string_view text, std::string_view rest, std::string_view what) {
  std::string why = "expected " + std::string(what);
  why += rest.empty() ? " at the end" : ", found " + QuoteInMessage(rest);
  return NotADateText(text, why);
}

Error OutOfRange(std::string_view text, std::string_view field) {
  return NotADateText(text, "the " + std::string(field) + " is out of range");
}

// The abbreviations a zone uses

// Calls f(lookup, start, end) for each period of time `zone` lists, in
// time order: the lookup of its first instant and its span [start, end) of
// seconds, the first starting at the lowest and the last ending at the
// highest 64-bit second.
template <typename F>
void EachPeriod(const cctz::time_zone& zone, F f) {
  constexpr int64_t kFirst = std::numeric_limits<int64_t>::min();
  constexpr int64_t kLast = std::numeric_limits<int64_t>::max();
  cctz::time_zone::civil_transition transition;
  if (!zone.next_transition(Seconds::min(), &transition)) {
    f(zone.lookup(Seconds(std::chrono::seconds(0))), kFirst, kLast);
    return;
  }
  Seconds at = zone.lookup(transition.to).trans;
  f(zone.lookup(at - std::chrono::seconds(1)), kFirst, at.time_since_epoch().count());
  for (int n = 0; n < kMaxTransitions; ++n) {
    const int64_t start = at.time_since_epoch().count();
    const auto lookup = zone.lookup(at);
    if (start > kTransitionHorizon || !zone.next_transition(at, &transition)) {
      f(lookup, start, kLast);
      return;
    }
    const Seconds next = zone.lookup(transition.to).trans;
    if (next <= at) {  // guards against a zone that stops advancing
      f(lookup, start, kLast);
      return;
    }
    f(lookup, start, next.time_since_epoch().count());
    at = next;
  }
}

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
    EachPeriod(zone, [this](const cctz::time_zone::absolute_lookup& lookup, int64_t start,
                            int64_t /*end*/) { AddPeriod(lookup, start); });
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

// Parsing

// Local times near the ends of the 64-bit seconds lie beyond them by up to a
// zone offset, so they are counted in 128 bits until the offset is applied.
__extension__ using Wide = __int128;

constexpr Wide kMinTS = std::numeric_limits<TS>::min();
constexpr Wide kMaxTS = std::numeric_limits<TS>::max();

bool FitsTS(Wide v) { return v >= kMinTS && v <= kMaxTS; }

// The abbreviations of every zone of the database, for the date texts of
// other machines: "CET" read on a machine in New York.

// Where some zone used one abbreviation with one offset: disjoint spans of
// local time [from, to), in order.
struct OffsetSpans {
  int32_t offset;
  std::vector<std::pair<Wide, Wide>> local;
};

using DatabaseAbbreviations = std::unordered_map<std::string, std::vector<OffsetSpans>>;

// The zones of the database, by the file that lists them: tzdata.zi names
// every zone, zone1970.tab the geographic ones.
std::vector<std::string> DatabaseZoneNames() {
  const char* tzdir = std::getenv("TZDIR");
  const std::string dir = tzdir != nullptr && *tzdir != '\0' ? tzdir : "/usr/share/zoneinfo";
  std::vector<std::string> names;
  std::ifstream zi(dir + "/tzdata.zi");
  for (std::string line; std::getline(zi, line);) {
    if (line.starts_with("Z ")) names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  if (!names.empty()) return names;
  std::ifstream tab(dir + "/zone1970.tab");
  for (std::string line; std::getline(tab, line);) {
    if (line.starts_with("#")) continue;
    std::istringstream fields(line);
    std::string codes, place, name;
    if (fields >> codes >> place >> name) names.push_back(name);
  }
  return names;
}

DatabaseAbbreviations BuildDatabaseAbbreviations() {
  std::unordered_map<std::string, std::map<int32_t, std::vector<std::pair<Wide, Wide>>>> spans;
  for (const std::string& name : DatabaseZoneNames()) {
    cctz::time_zone zone;
    if (!cctz::load_time_zone(name, &zone)) continue;
    EachPeriod(zone,
               [&](const cctz::time_zone::absolute_lookup& lookup, int64_t start, int64_t end) {
                 spans[lookup.abbr][lookup.offset].emplace_back(Wide(start) + lookup.offset,
                                                                Wide(end) + lookup.offset);
               });
  }
  DatabaseAbbreviations table;
  for (auto& [abbr, by_offset] : spans) {
    std::vector<OffsetSpans>& uses = table[abbr];
    for (auto& [offset, local] : by_offset) {
      std::sort(local.begin(), local.end());
      OffsetSpans merged{offset, {}};
      for (const auto& span : local) {
        if (!merged.local.empty() && span.first <= merged.local.back().second) {
          merged.local.back().second = std::max(merged.local.back().second, span.second);
        } else {
          merged.local.push_back(span);
        }
      }
      uses.push_back(std::move(merged));
    }
  }
  return table;
}

// Built on the first abbreviation that the local zone does not use, and
// only then: walking every zone of the database takes a good part of a
// second's tenth.
const DatabaseAbbreviations& Database() {
  static const DatabaseAbbreviations table = BuildDatabaseAbbreviations();
  return table;
}

enum class Resolved { kOne, kSeveral, kUnknown };

// The offset of `abbr` at the local time `local` by the zones of the
// database: the one offset that every zone using it then has; when no zone
// uses it then, the one offset it ever had.
Resolved ResolveByDatabase(std::string_view abbr, Wide local, int32_t* offset) {
  const DatabaseAbbreviations& table = Database();
  const auto it = table.find(std::string(abbr));
  if (it == table.end()) return Resolved::kUnknown;
  int in_use = 0;
  for (const OffsetSpans& use : it->second) {
    auto after = std::upper_bound(use.local.begin(), use.local.end(), local,
                                  [](Wide v, const auto& span) { return v < span.first; });
    if (after == use.local.begin() || local >= std::prev(after)->second) continue;
    *offset = use.offset;
    ++in_use;
  }
  if (in_use == 0 && it->second.size() == 1) {
    *offset = it->second.front().offset;
    return Resolved::kOne;
  }
  return in_use == 1 ? Resolved::kOne : Resolved::kSeveral;
}

// The collector of the date texts read on this thread, if any.
thread_local UnresolvedZones* unresolved_here = nullptr;

void NoteUnresolved(std::string_view abbr, bool several) {
  if (unresolved_here != nullptr) unresolved_here->Note(abbr, several);
}

// The offset of `use` for the local time `local` (its fields read as if in
// UTC): the one in effect then, else the one it last had before, else the
// first it had after.
int32_t OffsetAt(const AbbreviationUse& use, const cctz::time_zone& zone, Wide local) {
  for (const int32_t offset : use.offsets) {
    const Wide instant = local - offset;
    if (!FitsTS(instant)) continue;
    const auto lookup = zone.lookup(Seconds(std::chrono::seconds(static_cast<TS>(instant))));
    if (lookup.offset == offset && use.abbr == lookup.abbr) return offset;
  }
  const auto* chosen = &use.periods.front();
  for (const auto& period : use.periods) {
    if (period.first > local) break;
    chosen = &period;
  }
  return chosen->second;
}

// A cursor over the date text, with the whole text kept for the errors. The
// grammar is the writer's layout, strictly: single spaces between the parts,
// the day alone padded to two characters or not, two digits each for hours,
// minutes and seconds, and the year as the writer writes it.
class DateTextReader {
 public:
  DateTextReader(std::string_view text, const cctz::time_zone& zone) : text_(text), zone_(zone) {}

  Error Read(TS* out) {
    int weekday = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int64_t year = 0;
    int32_t offset = 0;
    std::string_view abbr;
    if (Error e = ReadName(kWeekdays, 7, "a weekday (Mon to Sun)", &weekday); !e.ok()) return e;
    if (Error e = ReadSpace(); !e.ok()) return e;
    if (Error e = ReadName(kMonths, 12, "a month (Jan to Dec)", &month); !e.ok()) return e;
    if (Error e = ReadSpace(/*before_day=*/true); !e.ok()) return e;
    if (Error e = ReadDay(&day); !e.ok()) return e;
    if (day < 1 || day > 31) return OutOfRange(text_, "day");
    if (Error e = ReadSpace(); !e.ok()) return e;
    if (Error e = ReadTwoDigits("the hour in two digits", &hour); !e.ok()) return e;
    if (hour > 23) return OutOfRange(text_, "hour");
    if (Error e = ReadColon(); !e.ok()) return e;
    if (Error e = ReadTwoDigits("the minutes in two digits", &minute); !e.ok()) return e;
    if (minute > 59) return OutOfRange(text_, "minute");
    if (Error e = ReadColon(); !e.ok()) return e;
    if (Error e = ReadTwoDigits("the seconds in two digits", &second); !e.ok()) return e;
    if (second > 59) return OutOfRange(text_, "second");
    if (Error e = ReadSpace(); !e.ok()) return e;
    if (Error e = ReadAbbreviation(&abbr, &offset); !e.ok()) return e;
    if (Error e = ReadSpace(); !e.ok()) return e;
    if (Error e = ReadYear(&year); !e.ok()) return e;
    if (pos_ != text_.size())
      return NotADateText(text_, "unexpected " + QuoteInMessage(Rest()) + " at the end");
    if (!IsRealDay(year, month + 1, day)) return OutOfRange(text_, "day");
    const Wide local = Wide(DaysSinceEpoch(year, month + 1, day)) * kSecondsPerDay +
                       Wide(hour) * 3600 + Wide(minute) * 60 + second;
    if (!abbr.empty()) offset = ResolveOffset(abbr, local, offset);
    const Wide ts = local - offset;
    if (!FitsTS(ts)) return OutOfRange(text_, "year");
    *out = static_cast<TS>(ts);
    return Error();
  }

 private:
  std::string_view Rest() const { return text_.substr(pos_); }
  bool At(size_t i, bool (*is)(char)) const { return i < text_.size() && is(text_[i]); }
  bool AtChar(size_t i, char c) const { return i < text_.size() && text_[i] == c; }

  Error ReadName(const char (*names)[4], int count, std::string_view what, int* index) {
    if (text_.size() - pos_ >= 3) {
      for (int i = 0; i < count; ++i) {
        if (std::memcmp(text_.data() + pos_, names[i], 3) == 0) {
          *index = i;
          pos_ += 3;
          return Error();
        }
      }
    }
    return Expected(text_, Rest(), what);
  }

  // Exactly one space: the parts are never further apart, save for the
  // padding of a one-digit day, which ReadDay takes.
  Error ReadSpace(bool before_day = false) {
    if (!AtChar(pos_, ' ') || (!before_day && AtChar(pos_ + 1, ' '))) {
      return Expected(text_, Rest(), "one space");
    }
    ++pos_;
    return Error();
  }

  Error ReadColon() {
    if (!AtChar(pos_, ':')) return Expected(text_, Rest(), "\":\"");
    ++pos_;
    return Error();
  }

  // " 5", "5", "05" or "15".
  Error ReadDay(int* day) {
    constexpr std::string_view kWhat = "the day of the month";
    const bool padded = AtChar(pos_, ' ');
    const size_t first = pos_ + (padded ? 1 : 0);
    if (!At(first, IsAsciiDigit)) return Expected(text_, Rest(), kWhat);
    const bool two = At(first + 1, IsAsciiDigit);
    if (padded && two) return Expected(text_, Rest(), kWhat);
    *day = two ? (text_[first] - '0') * 10 + (text_[first + 1] - '0') : text_[first] - '0';
    pos_ = first + (two ? 2 : 1);
    return Error();
  }

  Error ReadTwoDigits(std::string_view what, int* value) {
    if (!At(pos_, IsAsciiDigit) || !At(pos_ + 1, IsAsciiDigit) || At(pos_ + 2, IsAsciiDigit)) {
      return Expected(text_, Rest(), what);
    }
    *value = (text_[pos_] - '0') * 10 + (text_[pos_ + 1] - '0');
    pos_ += 2;
    return Error();
  }

  // What the writer writes: four digits for the years 0000 to 9999, more
  // digits without a leading zero beyond, and the same after a "-" before
  // the year 0 ("-0001", "-10000"). Twelve digits reach the ends of the
  // 64-bit seconds; a longer year cannot be any timestamp's.
  Error ReadYear(int64_t* year) {
    constexpr std::string_view kWhat = "the year in four digits";
    const bool negative = AtChar(pos_, '-');
    const size_t first = pos_ + (negative ? 1 : 0);
    size_t digits = 0;
    while (At(first + digits, IsAsciiDigit)) ++digits;
    if (digits < 4 || (digits > 4 && text_[first] == '0')) return Expected(text_, Rest(), kWhat);
    if (digits > kMaxYearDigits) return OutOfRange(text_, "year");
    *year = 0;
    for (size_t k = 0; k < digits; ++k) *year = *year * 10 + (text_[first + k] - '0');
    if (negative && *year == 0) return Expected(text_, Rest(), kWhat);
    if (negative) *year = -*year;
    pos_ = first + digits;
    return Error();
  }
  static constexpr size_t kMaxYearDigits = 12;

  // Reads three to six letters, a "GMT" with a signed hour count, or a
  // numeric abbreviation such as "+03" or "-0330". Sets *abbr to the
  // abbreviation for the zone to resolve and *offset to what a "GMT+3" or a
  // "-0330" says, zero for letters. "UTC" needs no zone and leaves *abbr
  // empty.
  Error ReadAbbreviation(std::string_view* abbr, int32_t* offset) {
    constexpr std::string_view kWhat = "a time zone abbreviation (such as CET or UTC)";
    const size_t start = pos_;
    size_t end = start;
    *offset = 0;
    if (At(end, IsAsciiLetter)) {
      while (At(end, IsAsciiLetter)) ++end;
      const std::string_view letters = text_.substr(start, end - start);
      if (letters.size() < 3 || letters.size() > 6) return Expected(text_, Rest(), kWhat);
      if (letters == "UTC") {
        pos_ = end;
        *abbr = {};
        return Error();
      }
      if (letters == "GMT" && (AtChar(end, '+') || AtChar(end, '-'))) {
        return ReadGMTOffset(abbr, offset);
      }
    } else if (AtChar(end, '+') || AtChar(end, '-')) {
      ++end;
      while (At(end, IsAsciiDigit)) ++end;
      if (end - start != 3 && end - start != 5) return Expected(text_, Rest(), kWhat);
      const auto digit = [&](size_t i) { return text_[start + i] - '0'; };
      const int32_t hours = digit(1) * 10 + digit(2);
      const int32_t minutes = end - start == 5 ? digit(3) * 10 + digit(4) : 0;
      *offset = (text_[start] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    } else {
      return Expected(text_, Rest(), kWhat);
    }
    *abbr = text_.substr(start, end - start);
    pos_ = end;
    return Error();
  }

  Error ReadGMTOffset(std::string_view* abbr, int32_t* offset) {
    const size_t start = pos_;
    size_t end = start + 4;  // past "GMT" and the sign
    int hours = 0;
    while (At(end, IsAsciiDigit) && end - start < 6) hours = hours * 10 + (text_[end++] - '0');
    if (end == start + 4 || At(end, IsAsciiDigit) || hours > 23) {
      return Expected(text_, Rest(), "a time zone abbreviation (such as CET or UTC)");
    }
    *offset = (text_[start + 3] == '-' ? -hours : hours) * 3600;
    *abbr = text_.substr(start, end - start);
    pos_ = end;
    return Error();
  }

  // The local zone's own reading of the abbreviation comes first; then a
  // "GMT+3" or a "-0330" is what it says, and letters are what every zone
  // of the database using them at that date agrees on. Letters that stand
  // for several offsets then, or for none known, keep `said` (zero) and are
  // noted.
  int32_t ResolveOffset(std::string_view abbr, Wide local, int32_t said) const {
    if (const AbbreviationUse* use = AbbreviationsOf(zone_).Find(abbr); use != nullptr) {
      return OffsetAt(*use, zone_, local);
    }
    if (!IsAsciiLetter(abbr.front()) || (abbr.size() > 3 && abbr.starts_with("GMT"))) return said;
    int32_t offset = said;
    switch (ResolveByDatabase(abbr, local, &offset)) {
      case Resolved::kOne:
        return offset;
      case Resolved::kSeveral:
        NoteUnresolved(abbr, true);
        return said;
      case Resolved::kUnknown:
        NoteUnresolved(abbr, false);
        return said;
    }
    return said;
  }

  std::string_view text_;
  const cctz::time_zone& zone_;
  size_t pos_ = 0;
};

// Numbers in YAML

// A YAML float cut toward zero; false when it is none or the result does not
// fit in 64 bits (infinities and NaN included). Underscores are dropped first,
// for a value tagged "!!float" explicitly in YAML 1.1's syntax ("1_000.5").
bool ParseFloatTruncated(std::string_view text, int64_t* out) {
  std::string digits;
  digits.reserve(text.size());
  for (const char c : text) {
    if (c != '_') digits.push_back(c);
  }
  double value;
  if (!yaml::ParseFloat(digits, &value)) return false;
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
  // Weekday, month, day padded to two characters, time: "Sat Mar  5 09:07:03 ".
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

UnresolvedZones::UnresolvedZones() : outer_(unresolved_here) { unresolved_here = this; }

UnresolvedZones::~UnresolvedZones() { unresolved_here = outer_; }

void UnresolvedZones::Note(std::string_view abbr, bool several) {
  for (const UnresolvedZone& z : zones_) {
    if (z.abbr == abbr) return;
  }
  zones_.push_back(UnresolvedZone{std::string(abbr), several});
}

std::string UnresolvedZones::Describe() const {
  if (zones_.empty()) return {};
  std::string out = "ts zone abbreviations read as UTC (+00:00): ";
  for (size_t i = 0; i < zones_.size(); ++i) {
    if (i > 0) out += ", ";
    out += QuoteInMessage(zones_[i].abbr);
    out += zones_[i].several ? " (several offsets at that date)" : " (in no zone)";
  }
  return out;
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
    // Both syntaxes, for a value whose explicit tag does not fit its text
    // ("!!float 10", "!!int 1.5").
    if (yaml::ParseInt(node.value, out) || ParseFloatTruncated(node.value, out)) {
      return Error();
    }
  }
  return ParseDateText(node.value, out);
}

}  // namespace lorvex

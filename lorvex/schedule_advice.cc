#include "lorvex/schedule_advice.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "lorvex/schedule.h"

namespace lorvex {
namespace {

constexpr std::string_view kForms =
    "a schedule is a duration in h, m and s (90m, 72h), a date (2024-01-02, or 2024-01-02T07 "
    "for 07:00), seconds since 1970, or a cron expression (0 9 * * 1-5)";

using Words = std::vector<std::string>;

// The text in lower case, split at blanks and commas, without "and".
Words SplitWords(std::string_view text) {
  Words words;
  std::string word;
  auto flush = [&] {
    if (!word.empty() && word != "and") words.push_back(word);
    word.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == ',') {
      flush();
    } else {
      word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  flush();
  return words;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The digits of `s` as a number; nothing when there are none or too many.
std::optional<int64_t> Number(std::string_view s) {
  if (!AllDigits(s) || s.size() > 12) return std::nullopt;
  int64_t n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// Seconds in the unit a word names: "d", "day", "days", ...
std::optional<int64_t> UnitSeconds(std::string_view unit) {
  struct Unit {
    std::string_view names[5];
    int64_t seconds;
  };
  static constexpr Unit kUnits[] = {
      {{"s", "sec", "secs", "second", "seconds"}, 1},
      {{"m", "min", "mins", "minute", "minutes"}, 60},
      {{"h", "hr", "hrs", "hour", "hours"}, 3600},
      {{"d", "day", "days", "", ""}, 86400},
      {{"w", "wk", "wks", "week", "weeks"}, 604800},
  };
  for (const Unit& u : kUnits) {
    for (std::string_view name : u.names) {
      if (!name.empty() && name == unit) return u.seconds;
    }
  }
  return std::nullopt;
}

// Whole seconds as the duration "36h", "1h30m", "45s".
std::string DurationText(int64_t seconds) {
  std::string text;
  if (seconds >= 3600) text += std::to_string(seconds / 3600) + "h";
  if (seconds % 3600 >= 60) text += std::to_string(seconds % 3600 / 60) + "m";
  if (seconds % 60 != 0) text += std::to_string(seconds % 60) + "s";
  return text;
}

// "1d", "2w", "1.5h", "3 days", "1 day 12 hours", "every 2 days", "every day", "daily".
std::optional<std::string> AsDuration(Words words) {
  if (words.size() == 1) {
    if (words[0] == "hourly") return "1h";
    if (words[0] == "daily") return "24h";
    if (words[0] == "weekly") return "168h";
  }
  bool every = false;
  if (!words.empty() && (words[0] == "every" || words[0] == "each")) {
    every = true;
    words.erase(words.begin());
  }
  if (every && words.size() == 1 && !words[0].empty() && words[0][0] > '9') {
    words[0].insert(words[0].begin(), '1');  // "every day" is every 1 day
  }
  std::string joined;
  for (const std::string& w : words) joined += w;
  // Pieces of digits, an optional fraction, and a unit word.
  int64_t total_millis = 0;
  size_t i = 0;
  if (joined.empty()) return std::nullopt;
  while (i < joined.size()) {
    const size_t start = i;
    while (i < joined.size() && joined[i] >= '0' && joined[i] <= '9') ++i;
    std::optional<int64_t> whole = Number(std::string_view(joined).substr(start, i - start));
    if (!whole) return std::nullopt;
    int64_t thousandths = 0;
    if (i < joined.size() && joined[i] == '.') {
      const size_t frac = ++i;
      while (i < joined.size() && joined[i] >= '0' && joined[i] <= '9') ++i;
      std::string digits(std::string_view(joined).substr(frac, i - frac));
      if (digits.empty() || digits.size() > 3) return std::nullopt;
      digits.resize(3, '0');
      thousandths = *Number(digits);
    }
    const size_t unit_start = i;
    while (i < joined.size() && (joined[i] < '0' || joined[i] > '9')) ++i;
    std::optional<int64_t> unit =
        UnitSeconds(std::string_view(joined).substr(unit_start, i - unit_start));
    if (!unit) return std::nullopt;
    total_millis += (*whole * 1000 + thousandths) * *unit;
    if (total_millis > int64_t{9000000000} * 1000) return std::nullopt;
  }
  if (total_millis % 1000 != 0 || total_millis == 0) return std::nullopt;
  return DurationText(total_millis / 1000);
}

struct HourMinute {
  int hour;
  int minute;
};

// "7am", "7 am", "12pm", "7:30pm", "07:00", "19:30", "noon", "midnight",
// from words[i] on (one or two words); *used tells how many it took.
std::optional<HourMinute> AsTimeOfDay(const Words& words, size_t i, size_t* used) {
  if (i >= words.size()) return std::nullopt;
  if (words[i] == "noon") return *used = 1, HourMinute{12, 0};
  if (words[i] == "midnight") return *used = 1, HourMinute{0, 0};
  std::string text = words[i];
  *used = 1;
  if (i + 1 < words.size() && (words[i + 1] == "am" || words[i + 1] == "pm")) {
    text += words[i + 1];
    *used = 2;
  }
  int suffix = 0;  // 0 none, 1 am, 2 pm
  if (text.ends_with("am") || text.ends_with("pm")) {
    suffix = text.ends_with("am") ? 1 : 2;
    text.resize(text.size() - 2);
  }
  std::string_view hour_text = text;
  std::string_view minute_text;
  if (size_t colon = text.find(':'); colon != std::string::npos) {
    hour_text = std::string_view(text).substr(0, colon);
    minute_text = std::string_view(text).substr(colon + 1);
    if (minute_text.size() != 2) return std::nullopt;
  } else if (suffix == 0) {
    return std::nullopt;  // a bare number is no time of day
  }
  std::optional<int64_t> hour = Number(hour_text);
  std::optional<int64_t> minute = minute_text.empty() ? 0 : Number(minute_text);
  if (!hour || !minute || hour_text.size() > 2 || *minute > 59) return std::nullopt;
  if (suffix != 0) {
    if (*hour < 1 || *hour > 12) return std::nullopt;
    *hour = *hour % 12 + (suffix == 2 ? 12 : 0);
  } else if (*hour > 23) {
    return std::nullopt;
  }
  return HourMinute{static_cast<int>(*hour), static_cast<int>(*minute)};
}

// An optional "at" and a time of day ending the words at `i`: nothing
// when the words end there, false when something else follows.
bool TrailingTime(const Words& words, size_t i, std::optional<HourMinute>* time) {
  if (i < words.size() && words[i] == "at") ++i;
  if (i == words.size()) return true;
  size_t used = 0;
  *time = AsTimeOfDay(words, i, &used);
  return time->has_value() && i + used == words.size();
}

std::string TwoDigits(int64_t n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(n));
  return buf;
}

// The date text of a day, with the hour when a time of day is given; no
// text for a time with minutes, which a date cannot hold.
std::optional<std::string> DateText(const cctz::civil_day& day, std::optional<HourMinute> time) {
  if (day.year() < 1000 || day.year() > 9999) return std::nullopt;
  std::string text =
      std::to_string(day.year()) + "-" + TwoDigits(day.month()) + "-" + TwoDigits(day.day());
  if (time) {
    if (time->minute != 0) return std::nullopt;
    text += 'T';
    text += TwoDigits(time->hour);
  }
  return text;
}

// "2027-1-5", "2027/01/05" and "2027-01-05T07:00" as a day, and the time
// joined to it by "T" when there is one.
std::optional<cctz::civil_day> AsDay(const std::string& word, std::optional<HourMinute>* time) {
  std::string text = word;
  if (size_t t = text.find('t'); t != std::string::npos) {
    const Words rest = {text.substr(t + 1)};
    size_t used = 0;
    *time = AsTimeOfDay(rest, 0, &used);
    if (!*time) {
      // "T07", an hour alone.
      std::optional<int64_t> hour = Number(rest[0]);
      if (!hour || *hour > 23 || rest[0].size() > 2) return std::nullopt;
      *time = HourMinute{static_cast<int>(*hour), 0};
    }
    text.resize(t);
  }
  for (char& c : text) {
    if (c == '/') c = '-';
  }
  const size_t first = text.find('-');
  const size_t second = first == std::string::npos ? first : text.find('-', first + 1);
  if (second == std::string::npos) return std::nullopt;
  std::optional<int64_t> year = Number(std::string_view(text).substr(0, first));
  std::optional<int64_t> month =
      Number(std::string_view(text).substr(first + 1, second - first - 1));
  std::optional<int64_t> day = Number(std::string_view(text).substr(second + 1));
  if (!year || !month || !day || first != 4 || second - first > 3 || text.size() - second > 3) {
    return std::nullopt;
  }
  if (!IsRealDay(*year, static_cast<int>(*month), static_cast<int>(*day))) return std::nullopt;
  return cctz::civil_day(*year, static_cast<int>(*month), static_cast<int>(*day));
}

// "today", "tomorrow 7am", "2027-1-5", "2027-01-05 07:00".
std::optional<std::string> AsDate(const Words& words, const Time& now) {
  if (words.empty()) return std::nullopt;
  const cctz::civil_day today(now.Civil());
  std::optional<HourMinute> time;
  std::optional<cctz::civil_day> day;
  if (words[0] == "today" || words[0] == "tonight") {
    day = today;
  } else if (words[0] == "tomorrow") {
    day = today + 1;
  } else {
    day = AsDay(words[0], &time);
  }
  if (!day) return std::nullopt;
  std::optional<HourMinute> later;
  if (!TrailingTime(words, 1, &later)) return std::nullopt;
  if (later) {
    if (time) return std::nullopt;
    time = later;
  }
  return DateText(*day, time);
}

// The cron name of a weekday word ("monday", "mondays", "mon"), or "1-5"
// for weekdays and "sat,sun" for the weekend; *plural for the forms that
// speak of every such day.
std::optional<std::string> WeekdayField(const std::string& word, bool* plural) {
  static constexpr std::string_view kNames[] = {"sunday",   "monday", "tuesday", "wednesday",
                                                "thursday", "friday", "saturday"};
  *plural = false;
  if (word == "weekday" || word == "weekdays") return *plural = word.ends_with('s'), "1-5";
  if (word == "weekend" || word == "weekends") return *plural = word.ends_with('s'), "sat,sun";
  for (std::string_view name : kNames) {
    const std::string_view abbrev = name.substr(0, 3);
    if (word == name || word == abbrev) return std::string(abbrev);
    if (word == std::string(name) + "s") return *plural = true, std::string(abbrev);
  }
  return std::nullopt;
}

// "every monday", "mondays at 7am", "every mon and thu", "every day at 7am",
// "every weekday" as a cron expression; "monday", "next friday 7am" as
// the date of that day after today.
std::optional<std::string> AsWeekdays(Words words, const Time& now) {
  bool every = false;
  bool next = false;
  if (!words.empty() && (words[0] == "every" || words[0] == "each")) {
    every = true;
    words.erase(words.begin());
  } else if (!words.empty() && (words[0] == "next" || words[0] == "on")) {
    next = true;
    words.erase(words.begin());
  }
  std::vector<std::string> days;
  size_t i = 0;
  for (; i < words.size(); ++i) {
    bool plural = false;
    std::optional<std::string> field = words[i] == "day" && every ? std::optional<std::string>("*")
                                                                  : WeekdayField(words[i], &plural);
    if (!field) break;
    every = every || (plural && !next);
    bool seen = false;
    for (const std::string& d : days) seen = seen || d == *field;
    if (!seen) days.push_back(*field);
  }
  if (days.empty()) return std::nullopt;
  std::optional<HourMinute> time;
  if (!TrailingTime(words, i, &time)) return std::nullopt;
  if (every) {
    std::string field;
    for (const std::string& d : days) field += (field.empty() ? "" : ",") + d;
    const HourMinute at = time.value_or(HourMinute{9, 0});
    return std::to_string(at.minute) + " " + std::to_string(at.hour) + " * * " + field;
  }
  if (days.size() != 1 || days[0].size() != 3) return std::nullopt;
  static constexpr std::string_view kAbbrevs[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  int weekday = 0;
  while (kAbbrevs[weekday] != days[0]) ++weekday;
  const cctz::civil_day today(now.Civil());
  cctz::civil_day day = today + 1;
  while (static_cast<int>(cctz::get_weekday(day)) != (weekday + 6) % 7) day += 1;
  return DateText(day, time);
}

// Six fields whose first, the seconds, is 0: the other five.
std::optional<std::string> AsFiveFields(std::string_view schedule) {
  Words words;
  size_t i = 0;
  while (i < schedule.size()) {
    while (i < schedule.size() && (schedule[i] == ' ' || schedule[i] == '\t')) ++i;
    const size_t start = i;
    while (i < schedule.size() && schedule[i] != ' ' && schedule[i] != '\t') ++i;
    if (i > start) words.emplace_back(schedule.substr(start, i - start));
  }
  if (words.size() != 6 || words[0] != "0") return std::nullopt;
  std::string text;
  for (size_t k = 1; k < words.size(); ++k) text += (k == 1 ? "" : " ") + words[k];
  return text;
}

}  // namespace

std::string NearestSchedule(std::string_view schedule, const Time& now) {
  if (ScheduleHasNext(schedule, now)) return "";
  const Words words = SplitWords(schedule);
  const std::optional<std::string> candidates[] = {
      AsDuration(words),
      AsWeekdays(words, now),
      AsDate(words, now),
      AsFiveFields(schedule),
  };
  for (const std::optional<std::string>& c : candidates) {
    if (c && *c != schedule && ScheduleHasNext(*c, now)) return *c;
  }
  return "";
}

std::string UnusableScheduleAdvice(std::string_view schedule, const Time& now) {
  std::string advice(kForms);
  if (std::string nearest = NearestSchedule(schedule, now); !nearest.empty()) {
    advice += "; did you mean \"" + nearest + "\"?";
  }
  return advice;
}

}  // namespace lorvex

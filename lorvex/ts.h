// The timestamp of an item and its date text.
//
// A timestamp is a signed 64-bit count of whole seconds since the Unix epoch;
// 0 means none recorded and stands for the current time wherever a time is
// needed. Files hold it as a date text in the local zone, such as
// "Sat Mar  5 09:07:03 CET 2022".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lorvex/error.h"
#include "lorvex/time.h"
#include "lorvex/yaml_node.h"

namespace lorvex {

using TS = int64_t;

// The timestamp's instant in the local zone; for 0 the current time
// truncated to the whole second.
Time TimeOfTS(TS ts);

// The date text of the timestamp in the local zone; for 0, of the current
// time. Years outside 0000 to 9999 are written with as many digits as they
// need; every text written reads back as the same timestamp.
std::string FormatDateText(TS ts);

// Reads a date text in the local zone, laid out as the writer writes it:
// "Sat Mar  5 09:07:03 CET 2022", the parts separated by single spaces. The
// weekday must be one of Mon to Sun but need not match the date; the day may
// have one digit or two, a single digit with or without its padding space;
// hours, minutes and seconds have two digits each; the year has four digits,
// or more without a leading zero, after a "-" for years before 0. The zone
// abbreviation decides the offset, so that a text written on a machine in
// another zone means the same instant here:
//   - one the local zone uses or used: its offset under that abbreviation,
//     the one in effect at that date first (so "EDT" and "EST" tell apart
//     the repeated hour), else the one it last had before that date, else
//     the first it had afterwards;
//   - "UTC": zero; "GMT+3", "GMT-11" and the like: that many hours; "+03",
//     "-0330" and the like: that offset;
//   - letters the local zone never used: the offset on which every zone of
//     the time-zone database using them at that date agrees ("CET" +1 in
//     January, "EDT" -4 in July); when no zone uses them then, the one
//     offset they ever had. The database is read once, when the first such
//     abbreviation is met;
//   - letters that stand for several offsets at that date ("CST", "IST")
//     or that no zone uses: zero, noted in the UnresolvedZones of the
//     thread.
// Errors name the text that failed.
Error ParseDateText(std::string_view text, TS* out);

// The date text of the instant `ts` (taken as it is, 0 being the epoch) in
// `zone`: weekday, month, day padded to two characters, HH:MM:SS, the zone's
// abbreviation at that instant and the year. Years 0 to 9999 have four
// digits; others have as many as they need, at least four, after a "-" when
// negative ("10000", "-0001").
std::string FormatDateTextIn(TS ts, const cctz::time_zone& zone);

// ParseDateText with `zone` standing in for the local zone.
Error ParseDateTextIn(std::string_view text, const cctz::time_zone& zone, TS* out);

// A zone abbreviation of a date text that named no single offset and was
// read as zero (UTC).
struct UnresolvedZone {
  std::string abbr;
  bool several;  // several offsets at that date; else no zone uses it

  bool operator==(const UnresolvedZone&) const = default;
};

// Collects the unresolved abbreviations of the date texts read on the
// constructing thread while it lives, each once, in the order met; the
// reading of a list file names them in one line.
class UnresolvedZones {
 public:
  UnresolvedZones();
  ~UnresolvedZones();
  UnresolvedZones(const UnresolvedZones&) = delete;
  UnresolvedZones& operator=(const UnresolvedZones&) = delete;

  void Note(std::string_view abbr, bool several);
  const std::vector<UnresolvedZone>& zones() const { return zones_; }

  // "ts zone abbreviations read as UTC (+00:00): "CST" (several offsets at
  // that date), "XYZ" (in no zone)"; empty when there are none.
  std::string Describe() const;

 private:
  std::vector<UnresolvedZone> zones_;
  UnresolvedZones* outer_;
};

// Reads a "ts" value: numbers (all bases, "_", fractions cut toward zero),
// null as 0, any other scalar as a date text; a collection is "illegal TS".
// A number beyond 64 bits, an infinity or NaN is read as a date text too,
// and so fails naming its text. Quoted numbers are texts.
Error UnmarshalTS(const yaml::Node& node, TS* out);

}  // namespace lorvex

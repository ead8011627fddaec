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
// abbreviation decides the offset:
//   - one the local zone uses or used: its offset under that abbreviation,
//     the one in effect at that date first (so "EDT" and "EST" tell apart
//     the repeated hour), else the one it last had before that date, else
//     the first it had afterwards;
//   - "UTC": zero; "GMT+3", "GMT-11" and the like: that many hours;
//   - any other, such as another zone's "PST": zero.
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

// Reads a "ts" value: numbers (all bases, "_", fractions cut toward zero),
// null as 0, any other scalar as a date text; a collection is "illegal TS".
// A number beyond 64 bits, an infinity or NaN is read as a date text too,
// and so fails naming its text. Quoted numbers are texts.
Error UnmarshalTS(const yaml::Node& node, TS* out);

}  // namespace lorvex

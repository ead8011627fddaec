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
// need (such a text does not read back).
std::string FormatDateText(TS ts);

// Reads a date text in the local zone. The weekday must be a valid
// abbreviation but need not match; the day may have one or two digits; the
// zone abbreviation decides the offset (see ts.cc). Errors name the text.
Error ParseDateText(std::string_view text, TS* out);

// Reads a "ts" value: numbers (all bases, "_", fractions cut toward zero),
// null as 0, any other scalar as a date text; a collection is "illegal TS".
Error UnmarshalTS(const yaml::Node& node, TS* out);

// Parses a YAML integer as the reader resolves it: decimal, 0x, 0o, leading
// 0 octal, 0b, optional sign, "_" between digits. False when it is none or
// does not fit in 64 bits.
bool ParseYamlInt(std::string_view text, int64_t* out);

}  // namespace lorvex

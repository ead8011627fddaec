// Helpers for tests that build and show times in named zones.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lorvex/time.h"

namespace lorvex::timetest {

using Seconds = cctz::time_point<cctz::seconds>;

// Times are written and read as "2024-11-03T01:45:00-04:00".
inline constexpr char kTimeFormat[] = "%Y-%m-%dT%H:%M:%S%Ez";

// The zone of that name from the zone database; the test fails without it.
inline cctz::time_zone Zone(const std::string& name) {
  cctz::time_zone zone;
  EXPECT_TRUE(cctz::load_time_zone(name, &zone)) << name;
  return zone;
}

// The instant `text` names, shown in `zone`.
inline Time At(const std::string& text, const cctz::time_zone& zone) {
  Seconds tp;
  EXPECT_TRUE(cctz::parse(kTimeFormat, text, zone, &tp)) << text;
  return Time(tp.time_since_epoch().count(), 0, zone);
}

// The time in its own zone, or "zero" for the zero time.
inline std::string Show(const Time& t) {
  if (t.IsZero()) return "zero";
  return cctz::format(kTimeFormat, Seconds(cctz::seconds(t.unix_seconds())), t.zone());
}

}  // namespace lorvex::timetest

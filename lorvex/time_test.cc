/*
 * Checks the conversion between calendar fields and instants, the arithmetic and ordering of Time,
 * and the zones built from POSIX TZ rules, with the C library as the reference for the last. The
 * tests share the process's TZ variable and the zone that LocalZone() caches on its first call. TZ
 * is therefore set to empty during static initialisation, and a test that needs another value goes
 * through ScopedTZ, which loads the local zone before it changes TZ and sets the empty value again
 * afterwards.
 */
#include "lorvex/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "lorvex/time_testing.h"

namespace lorvex {
namespace {

using timetest::Zone;

// An empty TZ means UTC; set before the local zone is first loaded.
const bool kLocalZoneSet = setenv("TZ", "", 1) == 0;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(TimeTest, FromCivilTakesTheEarlierReadingAroundDaylightSavingChanges) {
  using CS = cctz::civil_second;
  struct Case {
    const char* zone;
    CS civil;
    int64_t unix_seconds;
    // Differs from `civil` only for skipped times: 02:30 in Berlin's spring gap reads back as
    // 03:00.
    CS shown;
    const char* abbr;
  };
  // Berlin's repeated 02:30 is 00:30 UTC in CEST and 01:30 UTC in CET. The expected 1729989000 is
  // the first; the later reading would be 3600 more.
  const Case cases[] = {
      {"Europe/Berlin", CS(2022, 3, 5, 9, 7, 3), 1646467623, CS(2022, 3, 5, 9, 7, 3), "CET"},
      // Skipped: the instant the gap begins, which shows as its end.
      {"Europe/Berlin", CS(2024, 3, 31, 2, 30, 0), 1711846800, CS(2024, 3, 31, 3, 0, 0), "CEST"},
      {"America/New_York", CS(2024, 3, 10, 2, 30, 0), 1710054000, CS(2024, 3, 10, 3, 0, 0), "EDT"},
      // Repeated: the first of the two, still in summer time.
      {"Europe/Berlin", CS(2024, 10, 27, 2, 30, 0), 1729989000, CS(2024, 10, 27, 2, 30, 0), "CEST"},
      {"America/New_York", CS(2024, 11, 3, 1, 30, 0), 1730611800, CS(2024, 11, 3, 1, 30, 0), "EDT"},
  };
  for (const Case& c : cases) {
    const Time time = Time::FromCivil(c.civil, Zone(c.zone));
    EXPECT_EQ(time.unix_seconds(), c.unix_seconds) << c.zone << " " << c.civil;
    EXPECT_EQ(time.nanos(), 0);
    EXPECT_EQ(time.Civil(), c.shown) << c.zone << " " << c.civil;
    EXPECT_EQ(time.Abbreviation(), c.abbr) << c.zone << " " << c.civil;
  }
}

TEST(TimeTest, ReachesYear2147483647) {
  const cctz::civil_second last(2147483647, 12, 31, 23, 59, 59);
  const Time utc = Time::FromCivil(last, cctz::utc_time_zone());
  EXPECT_EQ(utc.unix_seconds(), 67767976233532799);
  EXPECT_EQ(utc.Civil(), last);
  const Time berlin = Time::FromCivil(last, Zone("Europe/Berlin"));
  // Berlin is on CET in December, one hour ahead of UTC, so the same clock reading comes 3600
  // seconds earlier.
  EXPECT_EQ(berlin.unix_seconds(), 67767976233532799 - 3600);
  EXPECT_EQ(berlin.Civil(), last);
  EXPECT_EQ(berlin.Abbreviation(), "CET");
}

TEST(TimeTest, ZeroTimeIsTheFirstSecondOfYearOne) {
  const Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.unix_seconds(), kZeroTimeUnixSeconds);
  EXPECT_EQ(zero.nanos(), 0);
  EXPECT_EQ(zero.Civil(), cctz::civil_second(1, 1, 1, 0, 0, 0));
  EXPECT_EQ(Time::FromCivil(cctz::civil_second(1, 1, 1, 0, 0, 0), cctz::utc_time_zone()), zero);
  // Zero is an instant, whatever zone shows it.
  const Time in_berlin = zero.In(Zone("Europe/Berlin"));
  EXPECT_TRUE(in_berlin.IsZero());
  // At this instant the zone database gives Berlin its local mean time, 53 minutes 28 seconds
  // ahead of UTC.
  EXPECT_EQ(in_berlin.Civil(), cctz::civil_second(1, 1, 1, 0, 53, 28));
  EXPECT_FALSE(Time(kZeroTimeUnixSeconds, 1, cctz::utc_time_zone()).IsZero());
  EXPECT_FALSE(Time(0, 0, cctz::utc_time_zone()).IsZero());
}

TEST(TimeTest, AddCarriesNanosAndRefusesOverflow) {
  struct Case {
    int64_t sec;
    int32_t nsec;
    int64_t add;
    bool ok;
    int64_t want_sec;
    int32_t want_nsec;
  };
  // Adding kMin to zero divides into -9223372036 seconds and -854775808 nanoseconds; borrowing a
  // second gives -9223372037 and 145224192. At the ends of the range the carry or borrow decides:
  // kMin with 1 nanosecond can still go back by one, but kMin with 0 would need a second below the
  // range.
  const Case cases[] = {
      {10, 999999999, 1, true, 11, 0},
      {10, 0, -1, true, 9, 999999999},
      {0, 500000000, -1500000000, true, -1, 0},
      {-5, 0, 5000000000, true, 0, 0},
      {0, 0, kMin, true, -9223372037, 145224192},
      {0, 999999999, kMax, true, 9223372037, 854775806},
      {kMax, 0, 999999999, true, kMax, 999999999},
      {kMin, 1, -1, true, kMin, 0},
      {kMax, 999999999, 1, false, 0, 0},
      {kMax, 0, 1000000000, false, 0, 0},
      {kMin, 0, -1, false, 0, 0},
      {kMin, 0, kMin, false, 0, 0},
  };
  const cctz::time_zone berlin = Zone("Europe/Berlin");
  for (const Case& c : cases) {
    const Time untouched(42, 7, cctz::utc_time_zone());
    Time out = untouched;
    EXPECT_EQ(Time(c.sec, c.nsec, berlin).Add(c.add, &out), c.ok) << c.sec << " + " << c.add;
    if (!c.ok) {
      // Equality covers seconds and nanoseconds but not the zone, so this would not notice a
      // changed zone.
      EXPECT_EQ(out, untouched);
      continue;
    }
    EXPECT_EQ(out.unix_seconds(), c.want_sec) << c.sec << " + " << c.add;
    EXPECT_EQ(out.nanos(), c.want_nsec) << c.sec << " + " << c.add;
    // `out` started in UTC, so the zone must have come from the Time that was added to.
    EXPECT_EQ(out.zone(), berlin);
  }
}

TEST(TimeTest, ComparesInstantsRegardlessOfZone) {
  const cctz::time_zone berlin = Zone("Europe/Berlin");
  const cctz::time_zone new_york = Zone("America/New_York");
  const Time a(1646467623, 0, berlin);
  EXPECT_EQ(a, Time(1646467623, 0, new_york));
  EXPECT_EQ(a, a.In(new_york));
  EXPECT_NE(a.Civil(), a.In(new_york).Civil());
  EXPECT_LT(a, Time(1646467623, 1, new_york));
  EXPECT_GT(a, Time(1646467622, 999999999, cctz::utc_time_zone()));
  // Nanoseconds count forward from the second even before the epoch, so -1 with 999999999 is one
  // nanosecond before zero.
  EXPECT_LT(Time(-1, 999999999, berlin), Time(0, 0, new_york));
  EXPECT_EQ(a.Truncated(), Time(1646467623, 500, new_york).Truncated());
}

// What a zone shows at an instant: its offset and abbreviation.
struct LibcLocal {
  // Seconds east of UTC, as both tm_gmtoff and cctz count them. A rule counts west, so "JST-9"
  // gives 32400 here.
  long offset;
  std::string abbr;
  bool operator==(const LibcLocal&) const = default;
  // Lets GoogleTest print both readings when a comparison fails.
  friend std::ostream& operator<<(std::ostream& os, const LibcLocal& l) {
    return os << l.offset << " " << l.abbr;
  }
};

// The C library's reading of the TZ in effect, at instant `t`.
LibcLocal LibcAt(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm;
  // "?" cannot be an abbreviation read from a rule, so a failed conversion shows up as a mismatch.
  if (localtime_r(&tt, &tm) == nullptr) return {0, "?"};
  // tm_zone points to storage of the C library that a later tzset() may change; the string keeps a
  // copy.
  return {tm.tm_gmtoff, tm.tm_zone};
}

LibcLocal CctzAt(const cctz::time_zone& zone, int64_t t) {
  const auto lookup = zone.lookup(timetest::Seconds(cctz::seconds(t)));
  return {lookup.offset, lookup.abbr};
}

// Sets TZ for the C library while it lives; the local zone is loaded first,
// so that it stays the one the other tests expect.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* rule) {
    LocalZone();
    setenv("TZ", rule, 1);
    // localtime_r is not required to look at TZ again by itself, so this call makes the new rule
    // take effect.
    tzset();
  }
  ~ScopedTZ() {
    // Sets the empty value the file starts with, not whatever TZ held before, so these objects
    // must not be nested.
    setenv("TZ", "", 1);
    tzset();
  }
  // A copy's destructor would reset TZ while the original is still in use.
  ScopedTZ(const ScopedTZ&) = delete;
  ScopedTZ& operator=(const ScopedTZ&) = delete;
};

TEST(PosixZoneTest, AgreesWithTheCLibrary) {
  const char* rules[] = {
      "JST-9",
      "CET-1CEST,M3.5.0,M10.5.0/3",
      "<+0330>-3:30",
      // Southern hemisphere: daylight-saving time across the new year.
      "NZST-12NZDT,M9.5.0,M4.1.0/3",
      // Julian and zero-based days, negative and odd times, a DST offset.
      "EST5EDT4,J60/1,300/-1:30",
      "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
      "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
      "UTC0",
      "XYZ+3:20:10",
  };
  // Every nine days and an hour from 1960 to 2040, and the second before,
  // at and after each change in that span, then some far years.
  for (const char* rule : rules) {
    cctz::time_zone zone;
    ASSERT_TRUE(LoadPosixZone(rule, &zone)) << rule;
    const ScopedTZ tz(rule);
    std::vector<int64_t> instants;
    // The extra hour moves the time of day on by one hour per step, so 24 samples in a row go
    // round the clock.
    for (int64_t t = -315619200; t < 2208988800; t += 9 * 86400 + 3600) instants.push_back(t);
    cctz::time_zone::civil_transition change;
    for (auto at = timetest::Seconds(cctz::seconds(-315619200));
         zone.next_transition(at, &change) && at < timetest::Seconds(cctz::seconds(2208988800));) {
      // `change.to` is a local time, and `trans` turns it back into the instant of the change.
      // After a jump forward that local time is unique and its readings agree; after a step back
      // it is repeated, where `pre` would be an hour too early for a one-hour change. Moving `at`
      // to the change also lets next_transition find the following one.
      at = zone.lookup(change.to).trans;
      const int64_t t = at.time_since_epoch().count();
      for (int64_t d : {-1, 0, 1}) instants.push_back(t + d);
    }
    // The start of year 3000, the last second of year 9999 and an instant some 285,000 years after
    // 1970. The zone data lists no change after 1970, so these depend on cctz carrying the rule
    // on.
    for (int64_t t : {int64_t{32503680000}, int64_t{253402300799}, int64_t{9000000000000}}) {
      instants.push_back(t);
    }
    for (int64_t t : instants) {
      // Stops at the first mismatch, as a wrong rule could fail at thousands of instants. The
      // return still runs the destructor of `tz`, which resets TZ.
      ASSERT_EQ(CctzAt(zone, t), LibcAt(t)) << rule << " at " << t;
    }
  }
}

TEST(PosixZoneTest, ChangesOfLocalTimeReadBothWays) {
  cctz::time_zone zone;
  ASSERT_TRUE(LoadPosixZone("CET-1CEST,M3.5.0,M10.5.0/3", &zone));
  // The rule describes Berlin's present changes, so both instants equal those expected for
  // Europe/Berlin in the first test.
  const Time skipped = Time::FromCivil(cctz::civil_second(2024, 3, 31, 2, 30, 0), zone);
  EXPECT_EQ(skipped.unix_seconds(), 1711846800);
  EXPECT_EQ(skipped.Abbreviation(), "CEST");
  const Time repeated = Time::FromCivil(cctz::civil_second(2024, 10, 27, 2, 30, 0), zone);
  EXPECT_EQ(repeated.unix_seconds(), 1729989000);
  EXPECT_EQ(repeated.Abbreviation(), "CEST");
  const cctz::civil_second last(2147483647, 7, 1, 12, 0, 0);
  EXPECT_EQ(Time::FromCivil(last, zone).Civil(), last);
  EXPECT_EQ(Time::FromCivil(last, zone).Abbreviation(), "CEST");
}

TEST(PosixZoneTest, WhatIsNoRuleLoadsNothing) {
  // Several texts go one past a limit: hour 25, minute 60, month 13, week 6, weekday 7, day 366
  // and a change time of 168 hours, where 167 is the most. "JST" has a valid name but lacks the
  // offset that must follow it, and "CET-1CEST,M3.5.0" gives a start without an end.
  for (const char* rule : {"",
                           "Nowhere",
                           "X",
                           "AB1",
                           "JST",
                           "JST-",
                           "JST-9x",
                           "JST-25",
                           "JST-9:60",
                           "<AB>5",
                           "<JST-9",
                           "CET-1CEST,M3.5.0",
                           "CET-1CEST,",
                           "CET-1CEST,M13.1.0,M10.5.0",
                           "CET-1CEST,M3.6.0,M10.5.0",
                           "CET-1CEST,M3.5.7,M10.5.0",
                           "CET-1CEST,J0,J100",
                           "CET-1CEST,366,1",
                           "CET-1CEST,M3.5.0/168,M10.5.0",
                           "Europe/Nowhere",
                           "garbage!!"}) {
    cctz::time_zone zone;
    EXPECT_FALSE(LoadPosixZone(rule, &zone)) << rule;
  }
  // Daylight-saving time without dates takes the United States' rule.
  cctz::time_zone zone;
  ASSERT_TRUE(LoadPosixZone("AAA3BBB", &zone));
  // The first instant falls in mid-November 2023, after the first Sunday, so standard time holds,
  // 3 hours west. The second is in July, when the default of one hour more gives -7200. The
  // parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(CctzAt(zone, 1700000000), (LibcLocal{-10800, "AAA"}));
  EXPECT_EQ(CctzAt(zone, 1690000000), (LibcLocal{-7200, "BBB"}));
}

TEST(TimeTest, EmptyTZIsUTC) {
  ASSERT_TRUE(kLocalZoneSet);
  // Holds in any test order, because LocalZone() keeps its first result and ScopedTZ asks for it
  // before changing TZ.
  EXPECT_EQ(LocalZone(), cctz::utc_time_zone());
  const Time now = Now();
  EXPECT_EQ(now.zone(), LocalZone());
  EXPECT_GE(now.nanos(), 0);
  EXPECT_LT(now.nanos(), 1000000000);
}

}  // namespace
}  // namespace lorvex

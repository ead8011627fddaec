#include "lorvex/ts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lorvex/time_testing.h"

namespace lorvex {
namespace {

using timetest::Zone;

// The local zone is loaded once per process, so it is fixed before any test
// runs; the other zones are passed explicitly to the *In functions.
const bool kLocalZoneSet = setenv("TZ", "Europe/Berlin", 1) == 0;

// One instant lies in winter and the other in summer, so Berlin is one hour ahead of UTC at kMar5
// (09:07:03 CET) and two hours ahead at kJul1 (10:00:00 CEST).
constexpr TS kMar5 = 1646467623;  // 2022-03-05 08:07:03 UTC
constexpr TS kJul1 = 1656662400;  // 2022-07-01 08:00:00 UTC

// Builds a scalar node as the YAML reader would hand it over, with the tag chosen by the test
// rather than resolved from the text. The kind stays at the node's default; the collection test
// sets it itself. A `plain` of false stands for a quoted scalar.
yaml::Node Scalar(yaml::Tag tag, std::string value, bool plain = true) {
  yaml::Node node;
  node.tag = tag;
  node.plain = plain;
  node.value = std::move(value);
  return node;
}

// The two New York rows of November 2024 are 3600 seconds apart and both show 01:30:00, because
// the clock goes back between them; the abbreviation alone tells them apart. The row for 0 expects
// 1970, since this function takes 0 as the epoch and not as the current time. 253402300799 and the
// second after it mark the step from a four-digit year to a five-digit one.
TEST(FormatDateTextInTest, WritesTheLayout) {
  struct Case {
    const char* zone;
    TS ts;
    const char* text;
  };
  const Case cases[] = {
      {"Europe/Berlin", kMar5, "Sat Mar  5 09:07:03 CET 2022"},
      {"Europe/Berlin", kJul1, "Fri Jul  1 10:00:00 CEST 2022"},
      {"Europe/Berlin", 1703500000, "Mon Dec 25 11:26:40 CET 2023"},
      {"Europe/Berlin", -2208988800, "Mon Jan  1 01:00:00 CET 1900"},
      {"America/New_York", 1730611800, "Sun Nov  3 01:30:00 EDT 2024"},
      {"America/New_York", 1730615400, "Sun Nov  3 01:30:00 EST 2024"},
      {"America/New_York", -1, "Wed Dec 31 18:59:59 EST 1969"},
      {"America/Sao_Paulo", kMar5, "Sat Mar  5 05:07:03 -03 2022"},
      {"UTC", 0, "Thu Jan  1 00:00:00 UTC 1970"},
      {"UTC", -62167219200, "Sat Jan  1 00:00:00 UTC 0000"},
      {"UTC", 253402300799, "Fri Dec 31 23:59:59 UTC 9999"},
      {"UTC", 253402300800, "Sat Jan  1 00:00:00 UTC 10000"},
      {"UTC", -62167305600, "Fri Dec 31 00:00:00 UTC -0001"},
      {"UTC", std::numeric_limits<TS>::max(), "Sun Dec  4 15:30:07 UTC 292277026596"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTextIn(c.ts, Zone(c.zone)), c.text) << c.zone << " " << c.ts;
  }
}

TEST(FormatDateTextInTest, ReachesTheEarliestTimestamp) {
  EXPECT_EQ(FormatDateTextIn(std::numeric_limits<TS>::min(), Zone("UTC")),
            "Sun Jan 27 08:29:52 UTC -292277022657");
  // In a zone, the ends take its first and its last offset, and read back.
  const struct {
    TS ts;
    const char* text;
  } ends[] = {
      {std::numeric_limits<TS>::min(), "Sun Jan 27 09:23:20 LMT -292277022657"},
      {std::numeric_limits<TS>::max(), "Sun Dec  4 16:30:07 CET 292277026596"},
  };
  for (const auto& end : ends) {
    EXPECT_EQ(FormatDateTextIn(end.ts, Zone("Europe/Berlin")), end.text);
    TS back = 0;
    const Error err = ParseDateTextIn(end.text, Zone("Europe/Berlin"), &back);
    EXPECT_TRUE(err.ok()) << err.text();
    EXPECT_EQ(back, end.ts) << end.text;
  }
}

TEST(ParseDateTextInTest, ReadsTheOffsetFromTheAbbreviation) {
  struct Case {
    const char* zone;
    const char* text;
    TS ts;
  };
  const Case cases[] = {
      {"Europe/Berlin", "Sat Mar  5 09:07:03 CET 2022", kMar5},
      {"Europe/Berlin", "Sat Mar 5 09:07:03 CET 2022", kMar5},
      {"Europe/Berlin", "Sat Mar 05 09:07:03 CET 2022", kMar5},
      // The weekday need not match the date.
      {"Europe/Berlin", "Mon Mar  5 09:07:03 CET 2022", kMar5},
      {"Europe/Berlin", "Fri Jul  1 10:00:00 CEST 2022", kJul1},
      // An abbreviation out of season keeps the offset the zone gives it.
      {"Europe/Berlin", "Sat Mar  5 10:07:03 CEST 2022", kMar5},
      {"Europe/Berlin", "Fri Jul  1 09:00:00 CET 2022", kJul1},
      // "CEMT" was used only in 1945 and 1947, with +3.
      {"Europe/Berlin", "Sat Mar  5 11:07:03 CEMT 2022", kMar5},
      // Local mean time, +0:53:28, read far from the years it was in use.
      {"Europe/Berlin", "Sat Mar  5 09:00:31 LMT 2022", kMar5},
      {"Europe/Berlin", "Sat Mar  5 08:07:03 UTC 2022", kMar5},
      {"Europe/Berlin", "Sat Mar  5 11:07:03 GMT+3 2022", kMar5},
      {"Europe/Berlin", "Sat Mar  5 03:07:03 GMT-5 2022", kMar5},
      {"Europe/Berlin", "Sat Mar  5 08:07:03 GMT 2022", kMar5},
      // Abbreviations the zone does not know: as the database has them
      // then, numeric ones as they say, unknown ones as UTC.
      {"Europe/Berlin", "Sat Mar  5 03:07:03 EST 2022", kMar5},
      {"Europe/Berlin", "Sat Mar  5 08:07:03 XYZ 2022", kMar5},
      {"Europe/Berlin", "Sat Mar  5 05:07:03 -03 2022", kMar5},
      {"Europe/Berlin", "Sat Mar  5 13:37:03 +0530 2022", kMar5},
      {"America/New_York", "Sat Mar  5 03:07:03 EST 2022", kMar5},
      {"America/New_York", "Sun Nov  3 01:30:00 EDT 2024", 1730611800},
      {"America/New_York", "Sun Nov  3 01:30:00 EST 2024", 1730615400},
      {"America/New_York", "Sat Mar  5 09:07:03 CET 2022", kMar5},
      {"America/Sao_Paulo", "Sat Mar  5 05:07:03 -03 2022", kMar5},
      // "MSK" meant +4 from 2011 to 2014 and +3 before and after; "MSD" +4.
      {"Europe/Moscow", "Sun Jul  1 12:00:00 MSK 2012", 1341129600},
      {"Europe/Moscow", "Wed Jul  1 12:00:00 MSK 2020", 1593594000},
      {"Europe/Moscow", "Wed Jul  1 12:00:00 MSD 2020", 1593590400},
      // Both readings of this hour say "MSK"; the earlier instant wins.
      {"Europe/Moscow", "Sun Oct 26 01:30:00 MSK 2014", 1414272600},
      {"UTC", "Thu Jan  1 00:00:00 UTC 1970", 0},
      {"UTC", "Sat Jan  1 00:00:00 UTC 0000", -62167219200},
      {"UTC", "Fri Dec 31 23:59:59 UTC 9999", 253402300799},
      {"UTC", "Thu Feb 29 00:00:00 UTC 2024", 1709164800},
      // Years beyond four digits read back, so a rewrite never leaves a
      // timestamp in a file that its next reading rejects.
      {"UTC", "Sat Jan  1 00:00:00 UTC 10000", 253402300800},
      {"UTC", "Fri Dec 31 00:00:00 UTC -0001", -62167305600},
      {"UTC", "Fri Sep 27 01:46:39 UTC 33658", 999999999999},
      {"UTC", "Sun Dec  4 15:30:07 UTC 292277026596", std::numeric_limits<TS>::max()},
      {"UTC", "Sun Jan 27 08:29:52 UTC -292277022657", std::numeric_limits<TS>::min()},
      // Within a zone offset of the ends the local time lies beyond the
      // 64-bit seconds, the instant does not.
      {"Europe/Berlin", "Sun Dec  4 16:30:07 CET 292277026596", std::numeric_limits<TS>::max()},
      {"Asia/Tokyo", "Mon Dec  5 00:30:07 JST 292277026596", std::numeric_limits<TS>::max()},
      {"America/New_York", "Sun Jan 27 03:33:50 LMT -292277022657", std::numeric_limits<TS>::min()},
      {"Etc/GMT+12", "Sat Jan 26 20:29:52 -12 -292277022657", std::numeric_limits<TS>::min()},
      {"Europe/Berlin", "Sun Jan 27 09:23:20 LMT -292277022657", std::numeric_limits<TS>::min()},
  };
  for (const Case& c : cases) {
    TS ts = 1;
    const Error err = ParseDateTextIn(c.text, Zone(c.zone), &ts);
    EXPECT_TRUE(err.ok()) << c.text << ": " << err.text();
    EXPECT_EQ(ts, c.ts) << c.zone << " " << c.text;
  }
}

// One instant as machines in four zones write it, read on each of them:
// the same instant everywhere, but for abbreviations that stand for several
// offsets, which read as UTC and are noted.
TEST(ParseDateTextInTest, OtherMachinesZonesMeanTheSameInstant) {
  constexpr TS kJan4 = 1799060400;  // 2027-01-04 11:00:00 UTC
  constexpr TS kJul5 = 1814788800;  // 2027-07-05 12:00:00 UTC
  struct Case {
    const char* text;
    TS ts;              // read in a zone that does not use the abbreviation
    const char* noted;  // what UnresolvedZones describes then
  };
  const std::string several =
      "ts zone abbreviations read as UTC (+00:00): \"IST\" (several offsets at that date)";
  const Case cases[] = {
      {"Mon Jan  4 12:00:00 CET 2027", kJan4, ""},
      {"Mon Jan  4 11:00:00 UTC 2027", kJan4, ""},
      {"Mon Jan  4 06:00:00 EST 2027", kJan4, ""},
      {"Mon Jan  4 14:00:00 +03 2027", kJan4, ""},
      {"Mon Jan  4 05:30:00 -0530 2027", kJan4, ""},
      {"Mon Jul  5 14:00:00 CEST 2027", kJul5, ""},
      {"Mon Jul  5 08:00:00 EDT 2027", kJul5, ""},
      // No zone uses "EDT" in January; it only ever meant -4.
      {"Mon Jan  4 07:00:00 EDT 2027", kJan4, ""},
      // India, Ireland in summer and Israel all say "IST".
      {"Mon Jan  4 16:30:00 IST 2027", kJan4 + 19800, several.c_str()},
      {"Mon Jan  4 11:00:00 CST 2027", kJan4,
       "ts zone abbreviations read as UTC (+00:00): \"CST\" (several offsets at that date)"},
      {"Mon Jan  4 11:00:00 QQQ 2027", kJan4,
       "ts zone abbreviations read as UTC (+00:00): \"QQQ\" (in no zone)"},
  };
  for (const char* zone : {"Europe/Berlin", "UTC", "America/New_York", "Asia/Kolkata"}) {
    for (const Case& c : cases) {
      UnresolvedZones noted;
      TS ts = 1;
      const Error err = ParseDateTextIn(c.text, Zone(zone), &ts);
      EXPECT_TRUE(err.ok()) << err.text();
      // Each zone reads its own abbreviations itself.
      const bool own = std::string_view(zone) == "Asia/Kolkata" &&
                       std::string_view(c.text).find(" IST ") != std::string_view::npos;
      EXPECT_EQ(ts, own ? kJan4 : c.ts) << zone << " " << c.text;
      EXPECT_EQ(noted.Describe(), own ? "" : c.noted) << zone << " " << c.text;
    }
  }
}

TEST(UnresolvedZonesTest, NamesEachAbbreviationOnceAndNests) {
  TS ts;
  UnresolvedZones outer;
  ASSERT_TRUE(ParseDateTextIn("Mon Jan  4 11:00:00 QQQ 2027", Zone("UTC"), &ts).ok());
  {
    UnresolvedZones inner;
    for (const char* text : {"Mon Jan  4 11:00:00 CST 2027", "Mon Jan  4 11:00:00 QQQ 2027",
                             "Mon Jan  4 11:00:00 CST 2027"}) {
      ASSERT_TRUE(ParseDateTextIn(text, Zone("UTC"), &ts).ok());
    }
    EXPECT_EQ(inner.zones(), (std::vector<UnresolvedZone>{{"CST", true}, {"QQQ", false}}));
  }
  ASSERT_TRUE(ParseDateTextIn("Mon Jan  4 11:00:00 ZZZ 2027", Zone("UTC"), &ts).ok());
  EXPECT_EQ(
      outer.Describe(),
      "ts zone abbreviations read as UTC (+00:00): \"QQQ\" (in no zone), \"ZZZ\" (in no zone)");
}

// The three windows step by 900 seconds across a clock change; the first starts two hours before
// Berlin's change at 1729990800 and ends two hours after it. The wide spread steps by 40 days and
// 789 seconds, so the samples move through the seasons and also drift about 13 minutes later in
// the day each time.
TEST(ParseDateTextInTest, ReadsBackWhatItWrites) {
  std::vector<TS> instants;
  // Every quarter hour around the fall-back days in both zones, and the
  // spring-forward day in New York.
  for (TS ts = 1729983600; ts <= 1729998000; ts += 900) instants.push_back(ts);
  for (TS ts = 1730601000; ts <= 1730622600; ts += 900) instants.push_back(ts);
  for (TS ts = 1710046800; ts <= 1710061200; ts += 900) instants.push_back(ts);
  // A spread over 1850 to 2200, summers and winters, before 1970 included.
  for (TS ts = -3786825600; ts < 7258118400; ts += 3456789) instants.push_back(ts);
  // The zones differ in what they ask of the abbreviation: Sao Paulo uses numeric ones such as
  // "-03", Lord Howe shifts its clock by half an hour, and Kolkata is not a whole number of hours
  // from UTC.
  for (const char* name : {"Europe/Berlin", "America/New_York", "America/Sao_Paulo",
                           "Australia/Lord_Howe", "Asia/Kolkata", "UTC"}) {
    const cctz::time_zone zone = Zone(name);
    for (const TS ts : instants) {
      const std::string text = FormatDateTextIn(ts, zone);
      TS back = 0;
      const Error err = ParseDateTextIn(text, zone, &back);
      // An assertion ends the whole test at the first mismatch, so one fault gives one message
      // instead of one for each instant.
      ASSERT_TRUE(err.ok()) << name << " " << text << ": " << err.text();
      ASSERT_EQ(back, ts) << name << " " << text;
    }
  }
}

// The zones of the zone database, links left out.
std::vector<std::string> AllZones() {
  // Stays empty when the file cannot be opened, because the first getline then fails; the caller
  // checks the count to catch that.
  std::vector<std::string> zones;
  std::ifstream in("/usr/share/zoneinfo/tzdata.zi");
  std::string line;
  while (std::getline(in, line)) {
    // A zone's first line looks like "Z Europe/Berlin 0:53:28 ...". The name starts at index 2 and
    // the next space is at 15, so 15 - 2 = 13 characters are taken. Links start with "L" and
    // continuation lines have no such prefix, so both are passed over.
    if (line.rfind("Z ", 0) == 0) zones.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return zones;
}

// The instants the round trip is checked at: the ends of the 64-bit range
// and a zone offset and a day beyond them, where the local time leaves the
// range although the instant does not; random values over the whole range;
// random values over the years of real transitions.
std::vector<TS> RoundTripInstants() {
  // The result holds 770 instants: 185 from each end of the range, 200 over the whole of it and
  // 200 from recent centuries.
  constexpr TS kMin = std::numeric_limits<TS>::min();
  constexpr TS kMax = std::numeric_limits<TS>::max();
  std::vector<TS> instants;
  // Steps through 0 to 8 one by one to catch errors of a single second, then by 977 seconds (16
  // minutes 17 seconds), so that minutes and seconds vary up to two days from the end. Zone
  // offsets are less than a day, so the stretch where local time leaves the range is covered. `d`
  // moves inward from both ends, so neither sum overflows.
  for (TS d = 0; d <= TS{2} * 86400; d += d < 8 ? 1 : 977) {
    instants.push_back(kMin + d);
    instants.push_back(kMax - d);
  }
  // The fixed seed repeats the same generator sequence on each run, so a failure can be
  // reproduced. Both loops below draw from this one generator; changing the count of the first
  // changes the values of the second.
  std::mt19937_64 random(20220305);
  // The unsigned draw is reinterpreted as signed, which gives negative timestamps as well and
  // mostly years billions away from today.
  for (int i = 0; i < 200; ++i) instants.push_back(static_cast<TS>(random()));
  // A draw over the full range would land in these 300 years about once in two billion times, so
  // they need a distribution of their own.
  std::uniform_int_distribution<TS> modern(-5364662400, 4102444800);  // 1800 to 2100
  for (int i = 0; i < 200; ++i) instants.push_back(modern(random));
  return instants;
}

// Compares instants rather than texts, so an abbreviation read with the wrong offset shows up as a
// shifted timestamp. Unlike the test over the chosen zones, it carries on after a mismatch, to
// show how many zones and instants are affected.
TEST(DateTextRoundTrip, EveryInstantInEveryZone) {
  const std::vector<std::string> zones = AllZones();
  // Without this check an absent or differently laid out zone file would give an empty list, and
  // the test would pass having compared nothing.
  ASSERT_GT(zones.size(), 300u);
  const std::vector<TS> instants = RoundTripInstants();
  int failures = 0;
  for (const std::string& name : zones) {
    const cctz::time_zone zone = Zone(name);
    for (const TS ts : instants) {
      const std::string text = FormatDateTextIn(ts, zone);
      TS back = 0;
      const Error err = ParseDateTextIn(text, zone, &back);
      // The count rises only on a mismatch, because && evaluates its right side only then. The
      // first 19 are reported in full; later ones are just counted, which keeps the output
      // readable.
      if ((!err.ok() || back != ts) && ++failures < 20) {
        ADD_FAILURE() << name << " " << ts << " \"" << text << "\": " << err.text() << " " << back
                      << " " << FormatDateTextIn(back, zone);
      }
    }
  }
  // Gives the total, including the mismatches past the reporting limit.
  EXPECT_EQ(failures, 0);
}

// The part after "found" is the text left where reading stopped, so the rows also fix how much is
// consumed first. In "Mar  15" one space separates the parts and the second would be padding,
// which a two-digit day may not have; hence " 15" is what is found. The range rows lie just past
// values that do read: 15:30:08 UTC is one second after the highest timestamp, and 16:30:08 CET is
// the same instant.
TEST(ParseDateTextInTest, NamesTheTextThatFailed) {
  struct Case {
    const char* text;
    const char* why;  // after "ts "TEXT" is not a date text such as "...": "
  };
  const Case cases[] = {
      {"2022-03-05", R"(expected a weekday (Mon to Sun), found "2022-03-05")"},
      {"", "expected a weekday (Mon to Sun) at the end"},
      {"sat Mar  5 09:07:03 CET 2022",
       R"(expected a weekday (Mon to Sun), found "sat Mar  5 09:07:03 CET 2022")"},
      {"Sat Foo  5 09:07:03 CET 2022",
       R"(expected a month (Jan to Dec), found "Foo  5 09:07:03 CET 2022")"},
      {"SatMar  5 09:07:03 CET 2022", R"(expected one space, found "Mar  5 09:07:03 CET 2022")"},
      // Single spaces between the parts; the day alone may be padded.
      {"Sat  Mar  5 09:07:03 UTC 2022",
       R"(expected one space, found "  Mar  5 09:07:03 UTC 2022")"},
      {"Sat Mar   5 09:07:03 UTC 2022",
       R"(expected the day of the month, found "  5 09:07:03 UTC 2022")"},
      {"Sat Mar  15 09:07:03 UTC 2022",
       R"(expected the day of the month, found " 15 09:07:03 UTC 2022")"},
      {"Sat Mar  5  09:07:03 UTC 2022", R"(expected one space, found "  09:07:03 UTC 2022")"},
      {"Sat Mar  5 09:07:03   UTC 2022", R"(expected one space, found "   UTC 2022")"},
      {"Sat Mar  5 09:07:03 UTC  2022", R"(expected one space, found "  2022")"},
      {"Sat Mar  x 09:07:03 CET 2022",
       R"(expected the day of the month, found " x 09:07:03 CET 2022")"},
      {"Sat Mar 123 09:07:03 CET 2022", R"(expected one space, found "3 09:07:03 CET 2022")"},
      // Two digits each for hours, minutes and seconds.
      {"Sat Mar  5 9:07:03 UTC 2022",
       R"(expected the hour in two digits, found "9:07:03 UTC 2022")"},
      {"Sat Mar  5 009:07:03 UTC 2022",
       R"(expected the hour in two digits, found "009:07:03 UTC 2022")"},
      {"Sat Mar  5 09.07:03 CET 2022", R"(expected ":", found ".07:03 CET 2022")"},
      {"Sat Mar  5 09:7:03 CET 2022",
       R"(expected the minutes in two digits, found "7:03 CET 2022")"},
      {"Sat Mar  5 09:07:3 CET 2022", R"(expected the seconds in two digits, found "3 CET 2022")"},
      {"Sat Mar  5 09:07:003 CET 2022",
       R"(expected the seconds in two digits, found "003 CET 2022")"},
      {"Sat Mar  5 09:07:03 2022",
       R"(expected a time zone abbreviation (such as CET or UTC), found "2022")"},
      {"Sat Mar  5 09:07:03 GMT+24 2022",
       R"(expected a time zone abbreviation (such as CET or UTC), found "GMT+24 2022")"},
      // Four digits, or more without a leading zero, as the writer writes.
      {"Sat Mar  5 09:07:03 CET 22", R"(expected the year in four digits, found "22")"},
      {"Sat Mar  5 09:07:03 UTC 02022", R"(expected the year in four digits, found "02022")"},
      {"Sat Mar  5 09:07:03 UTC -02022", R"(expected the year in four digits, found "-02022")"},
      {"Sat Mar  5 09:07:03 UTC -0000", R"(expected the year in four digits, found "-0000")"},
      {"Sat Mar  5 09:07:03 UTC +2022", R"(expected the year in four digits, found "+2022")"},
      {"Sat Mar  5 09:07:03 CET 2022", nullptr},  // the one that reads
      {"Sat Mar  5 09:07:03 CET 2022 x", R"(unexpected " x" at the end)"},
      {"Sat Mar  5 09:07:03 CET 2022\n", R"(unexpected "\n" at the end)"},
      {"Sat Mar  5 09:07:03 CET 2022222222222", "the year is out of range"},
      {"Sun Dec  4 15:30:08 UTC 292277026596", "the year is out of range"},
      {"Sun Jan 27 08:29:51 UTC -292277022657", "the year is out of range"},
      {"Sun Dec  4 16:30:08 CET 292277026596", "the year is out of range"},
      {"Sat Mar  0 09:07:03 CET 2022", "the day is out of range"},
      {"Sat Mar 32 09:07:03 CET 2022", "the day is out of range"},
      {"Sat Apr 31 09:07:03 CET 2022", "the day is out of range"},
      {"Sat Feb 29 09:07:03 CET 2023", "the day is out of range"},
      {"Sat Feb 29 09:07:03 CET 1900", "the day is out of range"},
      {"Sat Mar  5 24:00:00 CET 2022", "the hour is out of range"},
      {"Sat Mar  5 09:60:03 CET 2022", "the minute is out of range"},
      {"Sat Mar  5 09:07:60 CET 2022", "the second is out of range"},
  };
  const cctz::time_zone berlin = Zone("Europe/Berlin");
  for (const Case& c : cases) {
    TS ts = 7;
    const Error err = ParseDateTextIn(c.text, berlin, &ts);
    // The row without a message is the control: it shows that its neighbours fail because of their
    // small change and not because of the rest of the text.
    if (c.why == nullptr) {
      EXPECT_TRUE(err.ok()) << err.text();
      continue;
    }
    // The text is escaped here as well, since the row ending in a line break appears in the
    // message as a backslash and an "n".
    EXPECT_EQ(err.text(),
              "ts \"" + EscapeControls(c.text) +
                  "\" is not a date text such as \"Sat Mar  5 09:07:03 CET 2022\": " + c.why);
    // A failed read leaves the caller's value as it was.
    EXPECT_EQ(ts, 7) << c.text;
  }
}

// Quote, backslash, tab and escape character come out as visible escapes, while the two UTF-8
// bytes of a non-ASCII letter pass unchanged. The text appears twice because reading already fails
// at the weekday, so what is found is the whole input. The expected string is pieced together
// because \x escapes have no effect inside raw literals.
TEST(ParseDateTextInTest, QuotesTheTextReadably) {
  TS ts = 7;
  EXPECT_EQ(ParseDateTextIn("\"\\\t\x1b\xc3\xa4", Zone("UTC"), &ts).text(),
            R"(ts "\"\\\t\e)"
            "\xc3\xa4"
            R"(" is not a date text such as "Sat Mar  5 09:07:03 CET 2022": expected a weekday )"
            R"((Mon to Sun), found "\"\\\t\e)"
            "\xc3\xa4\"");
}

TEST(LocalZoneTest, PublicFunctionsUseTheProcessZone) {
  // If TZ could not be set, the texts below would depend on the machine's own zone, so the test
  // stops here.
  ASSERT_TRUE(kLocalZoneSet);
  EXPECT_EQ(FormatDateText(kMar5), "Sat Mar  5 09:07:03 CET 2022");
  TS ts = 0;
  ASSERT_TRUE(ParseDateText("Fri Jul  1 10:00:00 CEST 2022", &ts).ok());
  EXPECT_EQ(ts, kJul1);
  const Time time = TimeOfTS(kMar5);
  EXPECT_EQ(time.unix_seconds(), kMar5);
  EXPECT_EQ(time.nanos(), 0);
  EXPECT_EQ(time.zone().name(), "Europe/Berlin");
}

// The current second cannot be known in advance, so both results are held between two clock
// readings. All the values are whole seconds, so cutting off the fraction cannot put a result
// below `before`.
TEST(LocalZoneTest, ZeroStandsForTheCurrentSecond) {
  const int64_t before = Now().unix_seconds();
  const Time time = TimeOfTS(0);
  TS written = 0;
  ASSERT_TRUE(ParseDateText(FormatDateText(0), &written).ok());
  const int64_t after = Now().unix_seconds();
  EXPECT_EQ(time.nanos(), 0);
  EXPECT_EQ(time.zone(), LocalZone());
  EXPECT_GE(time.unix_seconds(), before);
  EXPECT_LE(time.unix_seconds(), after);
  EXPECT_GE(written, before);
  EXPECT_LE(written, after);
}

// The tag decides how the digits are read: "017" as an integer is octal, 8 + 7 = 15, while "09"
// arrives as a float and is 9. Cutting toward zero makes -1.9 into -1, where rounding down would
// give -2. The lowest timestamp is a power of two, so it survives the float form exactly.
TEST(UnmarshalTSTest, ReadsNumbersNullAndDateTexts) {
  using yaml::Tag;
  struct Case {
    Tag tag;
    const char* value;
    bool plain;
    TS ts;
  };
  const Case cases[] = {
      {Tag::kInt, "1646467623", true, kMar5},
      {Tag::kInt, "0x10", true, 16},
      {Tag::kInt, "0o17", true, 15},
      {Tag::kInt, "017", true, 15},
      {Tag::kInt, "0b101", true, 5},
      {Tag::kInt, "-1_000", true, -1000},
      {Tag::kInt, "+5", true, 5},
      {Tag::kFloat, "1646467623.9", true, kMar5},
      {Tag::kFloat, "-1.9", true, -1},
      {Tag::kFloat, "1.6e9", true, 1600000000},
      {Tag::kFloat, "1_646_467_623.5", true, kMar5},
      {Tag::kFloat, "09", true, 9},
      {Tag::kFloat, "-9223372036854775808.0", true, std::numeric_limits<TS>::min()},
      {Tag::kNull, "", true, 0},
      {Tag::kNull, "~", true, 0},
      {Tag::kStr, "Sat Mar  5 09:07:03 CET 2022", true, kMar5},
      {Tag::kStr, "Sat Mar  5 09:07:03 CET 2022", false, kMar5},
  };
  for (const Case& c : cases) {
    // Starting from 1 shows that a null really writes 0 and does not merely leave the result
    // alone.
    TS ts = 1;
    const Error err = UnmarshalTS(Scalar(c.tag, c.value, c.plain), &ts);
    EXPECT_TRUE(err.ok()) << c.value << ": " << err.text();
    EXPECT_EQ(ts, c.ts) << c.value;
  }
}

// 9223372036854775808 is one more than the highest timestamp and 1e19 is larger still, so neither
// is clamped or wrapped; both take the date text path. None of the values starts with a weekday,
// so the message repeats the whole value as what was found.
TEST(UnmarshalTSTest, ReadsOtherScalarsAsDateTexts) {
  using yaml::Tag;
  struct Case {
    Tag tag;
    const char* value;
    bool plain;
  };
  const Case cases[] = {
      {Tag::kStr, "1646467623", false},  // a quoted number is a text
      {Tag::kTimestamp, "2022-03-05", true},
      {Tag::kBool, "yes", true},
      {Tag::kInt, "9223372036854775808", true},  // does not fit: no number
      {Tag::kFloat, "1e19", true},
      {Tag::kFloat, ".inf", true},
      {Tag::kFloat, ".nan", true},
  };
  for (const Case& c : cases) {
    TS ts = 1;
    const Error err = UnmarshalTS(Scalar(c.tag, c.value, c.plain), &ts);
    EXPECT_EQ(err.text(), std::string("ts \"") + c.value +
                              "\" is not a date text such as \"Sat Mar  5 09:07:03 CET 2022\": "
                              "expected a weekday (Mon to Sun), found \"" +
                              c.value + "\"");
    EXPECT_EQ(ts, 1) << c.value;
  }
}

// The children are valid numbers on their own, so the refusal comes from the node's kind and not
// from its contents. A collection has no text of its own to quote, and the message is the bare
// "illegal TS".
TEST(UnmarshalTSTest, RejectsCollections) {
  for (const yaml::Kind kind : {yaml::Kind::kMapping, yaml::Kind::kSequence}) {
    yaml::Node node;
    node.kind = kind;
    node.tag = kind == yaml::Kind::kMapping ? yaml::Tag::kMap : yaml::Tag::kSeq;
    node.children.push_back(Scalar(yaml::Tag::kInt, "1"));
    node.children.push_back(Scalar(yaml::Tag::kInt, "2"));
    TS ts = 1;
    EXPECT_EQ(UnmarshalTS(node, &ts).text(), "illegal TS");
    EXPECT_EQ(ts, 1);
  }
}

}  // namespace
}  // namespace lorvex

// Schedule texts: the classification and next time of every kind from
// fixed base times in a fixed zone, and the cron parser and search itself.
// A cron occurrence must lie strictly after its base time, on a whole
// second (or be the zero time when there is none); nothing may crash or
// overflow.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "fuzz/fuzz_zone.h"
#include "lorvex/cron.h"
#include "lorvex/schedule.h"

namespace {

// Base times: the epoch; an ordinary day; the hour before a spring-forward
// and inside a fall-back change in Berlin; year 1; year 9999; far ends of
// the second count.
constexpr int64_t kBases[] = {
    0,
    1646467623,
    1679792400 - 1800,  // 2023-03-26 00:30 UTC, before 02:00 local is skipped
    1698539400,         // 2023-10-29 00:30 UTC, inside the repeated hour
    lorvex::kZeroTimeUnixSeconds,
    253402300799,
    std::numeric_limits<int64_t>::max() / 2,
    std::numeric_limits<int64_t>::min() / 2,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const cctz::time_zone zone = lorvex::LocalZone();

  for (int64_t base : kBases) {
    const lorvex::Time t(base, 0, zone);
    lorvex::Time out;
    lorvex::Next(text, t, &out).Ignore();
  }
  lorvex::ScheduleTriggered(text, 1646467623);
  lorvex::ScheduleTriggered(text, 0);

  lorvex::CronSchedule cron;
  if (!lorvex::CronSchedule::Parse(text, &cron).ok()) return 0;
  for (int64_t base : kBases) {
    const lorvex::Time t(base, 500000000, zone);
    const lorvex::Time next = cron.Next(t);
    if (next.IsZero()) continue;
    if (!(next > t)) {
      std::fprintf(stderr, "next %lld not after base %lld\n",
                   static_cast<long long>(next.unix_seconds()), static_cast<long long>(base));
      std::abort();
    }
    if (next.nanos() != 0) std::abort();
  }
  return 0;
}

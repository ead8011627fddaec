// The due test over the schedule kinds, and the cron search on its own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "lorvex/cron.h"
#include "lorvex/schedule.h"
#include "lorvex/time.h"

namespace {

// 2024-01-01T00:00:00Z: a timestamp in the past.
constexpr int64_t kPast = 1704067200;

// Both benchmarks below pick from this table by position, and its size sets their range.
constexpr std::string_view kMix[] = {
    "90m", "20240102", "2024-01-02T07", "0 9 * * 1-5", "TZ=UTC 0 9 * * *", "@every 1h",
};

void BM_ScheduleTriggeredMix(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lorvex::ScheduleTriggered(kMix[i], kPast));
    // Moves on by one schedule per iteration and wraps from 5 to 0, so the reported time is an
    // average over the mix.
    i = (i + 1) % std::size(kMix);
  }
}
BENCHMARK(BM_ScheduleTriggeredMix);

void BM_ScheduleTriggeredKind(benchmark::State& state) {
  const std::string_view schedule = kMix[static_cast<size_t>(state.range(0))];
  state.SetLabel(std::string(schedule));
  for (auto _ : state) benchmark::DoNotOptimize(lorvex::ScheduleTriggered(schedule, kPast));
}
// DenseRange includes its upper end, hence the minus one: arguments 0 to 5.
BENCHMARK(BM_ScheduleTriggeredKind)->DenseRange(0, std::size(kMix) - 1);

// Parses once before the loop, so only the search for the next occurrence is timed.
void CronNext(benchmark::State& state, std::string_view expr) {
  lorvex::CronSchedule cron;
  if (!lorvex::CronSchedule::Parse(expr, &cron).ok()) {
    state.SkipWithError("parse failed");
    return;
  }
  // 10:00 UTC on Monday 2024-01-01, 11:00 in Berlin. With 09:00 already past, the weekday case has
  // to go on to Tuesday.
  const lorvex::Time base(kPast + 36000, 0, lorvex::LocalZone());
  for (auto _ : state) benchmark::DoNotOptimize(cron.Next(base));
}
BENCHMARK_CAPTURE(CronNext, weekdays, "0 9 * * 1-5");
BENCHMARK_CAPTURE(CronNext, leap_day, "0 0 29 2 *");
BENCHMARK_CAPTURE(CronNext, no_occurrence, "0 0 30 2 *");

}  // namespace

int main(int argc, char** argv) {
  // A zone with daylight saving, the same on every machine.
  setenv("TZ", "Europe/Berlin", 1);
  benchmark::Initialize(&argc, argv);
  // Initialize takes the flags it knows out of argv, so whatever is left is an error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

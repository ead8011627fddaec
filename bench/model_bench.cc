// Micro benchmarks of the item model and the display's search filter.
//
// The documents are built in memory from a fixed seed with the same mix as
// bench/gen_lists.py: 60% todo, 25% scheduled, 15% done; details (some
// multi-line), tags and subtasks on some items; a few texts needing quotes
// and some non-ASCII words. Scheduled items are not due (they are counted
// from timestamps in 2098 or due far in the future) unless a benchmark says
// otherwise.
//
// Run: lorvex_bench [--benchmark_filter=REGEX]  (set TZ=UTC for stable zones)

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cmd/lorvex-cli/display.h"
#include "lorvex/merge3.h"
#include "lorvex/root.h"
#include "lorvex/schedule.h"
#include "lorvex/todo.h"

namespace {

using lorvex::Root;
using lorvex::Todo;

// The length of this table is the upper bound of the draws in Words, so adding or removing a word
// changes the generated documents even for the same seed. BM_FilterBySearch looks for "milk", and
// pairs such as "call" and "Call" and the non-ASCII words give case folding something to do.
const char* const kWords[] = {
    "buy",     "milk",    "call",   "the",    "bank",   "about",   "fee",      "water",   "plants",
    "paint",   "hall",    "new",    "floor",  "write",  "report",  "review",   "pull",    "request",
    "fix",     "bug",     "in",     "parser", "update", "docs",    "send",     "invoice", "client",
    "book",    "flight",  "hotel",  "clean",  "garage", "tax",     "return",   "pay",     "rent",
    "order",   "parts",   "bike",   "repair", "plan",   "trip",    "meeting",  "team",    "slides",
    "chapter", "draft",   "email",  "backup", "laptop", "renew",   "passport", "dentist", "gym",
    "kids",    "bread",   "eggs",   "cheese", "coffee", "soap",    "lawn",     "dog",     "cat",
    "kitchen", "laundry", "dinner", "cake",   "gift",   "release", "deploy",   "server",  "rotate",
    "keys",    "migrate", "index",  "query",  "cache",  "module",  "branch",   "merge",   "Call",
    "Buy",     "Fix",     "Review", "Alice",  "Bob",    "Berlin",  "Monday",   "API",     "URGENT",
    "Grüße",   "café",    "Ärger",  "Straße", "Москва", "Zürich",
};
constexpr int kNumWords = sizeof(kWords) / sizeof(kWords[0]);
// Tags draws an index from 0 to 11 with the bound written out, so the table must keep its twelve
// entries; a thirteenth would not be drawn until that bound is raised too.
const char* const kTags[] = {"home",   "work",    "urgent", "errand", "shopping", "health",
                             "family", "finance", "car",    "bike",   "garden",   "travel"};

// 2098-01-01 and 2022-01-01 UTC.
constexpr int64_t kTS2098 = 4039372800;
constexpr int64_t kTS2022 = 1640995200;
// 31,536,000 seconds. Timestamps are a base plus 0 to kYear - 1, so they stay within the 365 days
// after the base.
constexpr int64_t kYear = int64_t{365} * 86400;

// Item picks by position from 0 to 7 and treats positions 2, 3 and 4 as fixed points in time.
// Reordering or extending the table means changing those numbers as well.
const char* const kSchedules[] = {
    "72h",
    "1h30m",
    "4102444800",
    "2099-06-01",
    "2099-06-01T09",
    "0 9 * * 1-5",
    "TZ=Europe/Berlin 30 8 * * *",
    "@weekly",
};
// Picked by position from 0 to 5 and paired with a timestamp in 2022. The relative ones are long
// past as well: 72h counted from the last second of 2022 ends in early January 2023.
const char* const kDueSchedules[] = {
    "0", "1600000000", "72h", "2020-06-01", "0 9 * * 1-5", "TZ=Europe/Berlin 30 8 * * *",
};

// Generates documents from one random engine shared by all its methods. Each draw advances the
// engine, so the order of the calls is part of the result: one more draw anywhere shifts every
// item built after it.
class Builder {
 public:
  // text_base is the number before the first text, so a base of 100000 makes the first text end in
  // 100001. Builders with bases far enough apart cannot produce the same text, whatever their
  // seeds.
  Builder(uint64_t seed, int text_base) : rng_(seed), n_(text_base) {}

  // Both bounds are inclusive. Words are drawn independently, so one may repeat, and they are
  // joined by single spaces with none at the ends.
  std::string Words(int lo, int hi) {
    int64_t k = Int(lo, hi);
    std::string s;
    for (int64_t i = 0; i < k; ++i) {
      if (i) s += ' ';
      s += kWords[Int(0, kNumWords - 1)];
    }
    return s;
  }

  // The counter at the end makes each text of a builder unique, subtasks included, so no two items
  // of a document are equal by chance. About 2% of the texts start with "#" and 2% with "note: ",
  // which YAML would read as a comment and a mapping if they were written plain.
  std::string Text() {
    ++n_;
    double x = Real();
    std::string base = Words(3, 8) + " " + std::to_string(n_);
    if (x < 0.02) return "#" + base;
    if (x < 0.04) return "note: " + base;
    return base;
  }

  // Four in ten are three lines joined by newlines, the rest a single line.
  std::string Details() {
    if (Real() < 0.4) return Words(3, 7) + "\n" + Words(3, 7) + "\n" + Words(2, 5);
    return Words(3, 8);
  }

  // One to three tags joined by commas without spaces. The draws are independent, so the same tag
  // can appear twice in one item.
  std::string Tags() {
    int64_t k = Int(1, 3);
    std::string s;
    for (int64_t i = 0; i < k; ++i) {
      if (i) s += ',';
      s += kTags[Int(0, 11)];
    }
    return s;
  }

  // Builds one item of the given kind; due matters only to scheduled items. The recursion for
  // subtasks is one level deep, because kind 3 takes the default branch, which adds none.
  Todo Item(int kind, bool due) {  // 0 todo, 1 scheduled, 2 done, 3 subtask
    Todo t;
    t.todo = Text();
    double x = Real();
    switch (kind) {
      case 0:
        if (x < 0.45) break;
        if (x < 0.72) t.details = Details();
        if (Real() < 0.6) t.tags = Tags();
        if (Real() < 0.2) {
          int64_t k = Int(1, 3);
          for (int64_t i = 0; i < k; ++i) t.subtasks.push_back(Item(3, due));
        }
        break;
      case 1: {
        if (Real() < 0.35) t.details = Details();
        // The bounds are the last positions of the two schedule tables.
        const int64_t i = due ? Int(0, 5) : Int(0, 7);
        t.schedule = due ? kDueSchedules[i] : kSchedules[i];
        if (Real() < 0.4) t.tags = Tags();
        // Positions 2 to 4 of kSchedules name a moment in 2099 or 2100 themselves, so they stay
        // not due even with a timestamp in 2022. The other entries count from the timestamp and
        // need the 2098 base: "72h" from 2098-01-01 ends on 2098-01-04.
        bool absolute = !due && (i == 2 || i == 3 || i == 4);
        t.ts = (due || absolute ? kTS2022 : kTS2098) + Int(0, kYear - 1);
        break;
      }
      case 2:
        if (x < 0.25) t.details = Details();
        if (Real() < 0.3) t.tags = Tags();
        // Completion times fall in 2021, the year before kTS2022.
        t.ts = kTS2022 - kYear + Int(0, kYear - 1);
        break;
      default:
        if (x < 0.3) t.details = Details();
        break;
    }
    return t;
  }

  Root Document(int n, bool due) {
    Root r;
    int ns = n * 25 / 100, nd = n * 15 / 100, nt = n - ns - nd;
    for (int i = 0; i < nt; ++i) r.todo.push_back(Item(0, due));
    for (int i = 0; i < ns; ++i) r.scheduled.push_back(Item(1, due));
    for (int i = 0; i < nd; ++i) r.done.push_back(Item(2, due));
    return r;
  }

 private:
  // Inclusive at both ends. The standard fixes the sequence of the engine but not how the
  // distributions use it, so another standard library may build different documents from the same
  // seed.
  int64_t Int(int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng_);
  }
  double Real() { return std::uniform_real_distribution<double>(0, 1)(rng_); }

  std::mt19937_64 rng_;
  int n_;
};

// Starts a new Builder on each call, so equal arguments give equal documents within one program. A
// second document that must share no text with the first needs its own text_base, not just another
// seed.
Root MakeDocument(int n, bool due = false, uint64_t seed = 1, int text_base = 0) {
  return Builder(seed, text_base).Document(n, due);
}

// Counts top-level items only. Subtasks are work for the benchmarks too, but they do not enter the
// reported item rates.
size_t Count(const Root& r) { return r.todo.size() + r.scheduled.size() + r.done.size(); }

// The written bytes of a document of n items, in the tool's own style.
std::string DocumentBytes(int n, bool due = false) {
  Root r = MakeDocument(n, due);
  return r.MarshalYAML();
}

void BM_ParseRoot(benchmark::State& state) {
  const std::string bytes = DocumentBytes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new Root for each pass keeps one parse from adding to the last. Its destruction falls
    // inside the timed loop and is part of the figure.
    Root r;
    lorvex::Error e = lorvex::ParseRoot(bytes, &r);
    if (!e.ok()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseRoot)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MarshalYAML(benchmark::State& state) {
  Root r = MakeDocument(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = r.MarshalYAML();
    // Keeps the size of the latest output, which is multiplied by the iterations below. That holds
    // because the same unchanged document is written each time.
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MarshalYAML)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The display prints the todo list as an item list.
void BM_WriteTodoList(benchmark::State& state) {
  Root r = MakeDocument(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = lorvex::WriteTodoList(r.todo);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r.todo.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteTodoList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The display merges every target into an empty document.
void BM_MergeIn_IntoEmpty(benchmark::State& state) {
  const Root b = MakeDocument(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Root a;
    a.MergeIn(b);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Count(b)));
}
BENCHMARK(BM_MergeIn_IntoEmpty)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Two different 10k-item documents: every incoming item is appended.
void BM_MergeIn_TwoDocs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Root a0 = MakeDocument(n, false, 1, 0);
  // The two number ranges cannot meet: an item has at most three subtasks, so a0 uses at most 4 *
  // n numbers, while b starts after 10 * n.
  const Root b = MakeDocument(n, false, 2, 10 * n);
  for (auto _ : state) {
    // The copy is left out of the timing, but the document is destroyed at the end of the
    // iteration with the clock running again.
    state.PauseTiming();
    Root a = a0;
    state.ResumeTiming();
    a.MergeIn(b);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Count(b)));
}
BENCHMARK(BM_MergeIn_TwoDocs)->Arg(10000)->Unit(benchmark::kMillisecond);

// The three-way merge of two sides of one document that each added items
// of their own and changed a field of some: the merge driver's work between
// its reads and its write.
void BM_Merge3(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Root base = MakeDocument(n);
  Root ours0 = base, theirs0 = base;
  // Each side adds 1% new items. The bases 10 * n and 20 * n keep their texts apart from those of
  // base and from each other, so neither addition looks like an item of the other side.
  const Root added_ours = MakeDocument(n / 100, false, 2, 10 * n);
  const Root added_theirs = MakeDocument(n / 100, false, 3, 20 * n);
  ours0.MergeIn(added_ours);
  theirs0.MergeIn(added_theirs);
  for (size_t i = 0; i < theirs0.todo.size(); i += 97) theirs0.todo[i].tags += ",synced";
  for (auto _ : state) {
    state.PauseTiming();
    // Merge3 is handed both sides by move, so each iteration needs its own copies, made while the
    // clock stands still. The base is not moved from and serves all iterations.
    Root ours = ours0, theirs = theirs0;
    state.ResumeTiming();
    lorvex::Merge3Result r = lorvex::Merge3(base, std::move(ours), std::move(theirs));
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Count(base)));
}
BENCHMARK(BM_Merge3)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same document merged into itself: every incoming item is dropped.
void BM_MergeIn_Same(benchmark::State& state) {
  const Root b = MakeDocument(static_cast<int>(state.range(0)));
  // The target is not reset between iterations. That works only while the merge adds nothing;
  // otherwise it would grow with each pass.
  Root a = b;
  for (auto _ : state) {
    a.MergeIn(b);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Count(b)));
}
BENCHMARK(BM_MergeIn_Same)->Arg(10000)->Unit(benchmark::kMillisecond);

// Nothing is due: one due test per scheduled item, no move.
void BM_MoveScheduledToTodo_NoneDue(benchmark::State& state) {
  Root r = MakeDocument(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The same document serves all iterations because no item leaves the scheduled list. If one
    // were due, later passes would have fewer items to test and the size read after the loop would
    // be too small.
    r.MoveScheduledToTodo();
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r.scheduled.size()));
}
BENCHMARK(BM_MoveScheduledToTodo_NoneDue)->Arg(10000)->Unit(benchmark::kMillisecond);

// Everything scheduled is due and moves (a fresh copy per iteration).
void BM_MoveScheduledToTodo_AllDue(benchmark::State& state) {
  const Root r0 = MakeDocument(static_cast<int>(state.range(0)), true);
  for (auto _ : state) {
    state.PauseTiming();
    Root r = r0;
    state.ResumeTiming();
    r.MoveScheduledToTodo();
    benchmark::DoNotOptimize(r);
  }
  // The rate uses the untouched original, 2500 scheduled items for 10000, because the move empties
  // the list of the copy.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r0.scheduled.size()));
}
BENCHMARK(BM_MoveScheduledToTodo_AllDue)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_AutoMove(benchmark::State& state) {
  // The document is not reset, so from the second iteration on AutoMove works on what the previous
  // one left. Count reads the list sizes after the loop.
  Root r = MakeDocument(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    r.AutoMove();
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Count(r)));
}
BENCHMARK(BM_AutoMove)->Arg(10000)->Unit(benchmark::kMillisecond);

// The display compares every target with its copy as read.
void BM_RootEquals(benchmark::State& state) {
  const Root a = MakeDocument(static_cast<int>(state.range(0)));
  const Root b = a;  // NOLINT(performance-unnecessary-copy-initialization): two documents
  // The documents are equal, so the comparison finds no difference at which it could stop early
  // and has to go through all of the items.
  for (auto _ : state) benchmark::DoNotOptimize(a.Equals(b));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Count(a)));
}
BENCHMARK(BM_RootEquals)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The copy the display keeps of each target as read.
void BM_RootCopy(benchmark::State& state) {
  const Root a = MakeDocument(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The copy is freed at the end of each iteration, so the figure covers building and destroying
    // it.
    Root b = a;
    benchmark::DoNotOptimize(b);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Count(a)));
}
BENCHMARK(BM_RootCopy)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One due test per schedule kind; the base timestamps keep every one of
// them not due, except the "due" ones.
void BM_ScheduleTriggered(benchmark::State& state, const char* schedule, int64_t ts) {
  for (auto _ : state) benchmark::DoNotOptimize(lorvex::ScheduleTriggered(schedule, ts));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ScheduleTriggered, never, "", kTS2022);
// Schedules that count from the timestamp take the 2098 base here, while those that name a date
// themselves take 2022.
BENCHMARK_CAPTURE(BM_ScheduleTriggered, duration_72h, "72h", kTS2098);
BENCHMARK_CAPTURE(BM_ScheduleTriggered, duration_1h30m, "1h30m", kTS2098);
BENCHMARK_CAPTURE(BM_ScheduleTriggered, due_future, "4102444800", kTS2022);
BENCHMARK_CAPTURE(BM_ScheduleTriggered, due_zero, "0", kTS2022);
BENCHMARK_CAPTURE(BM_ScheduleTriggered, date, "2099-06-01", kTS2022);
BENCHMARK_CAPTURE(BM_ScheduleTriggered, date_hour, "2099-06-01T09", kTS2022);
BENCHMARK_CAPTURE(BM_ScheduleTriggered, cron_weekdays, "0 9 * * 1-5", kTS2098);
BENCHMARK_CAPTURE(BM_ScheduleTriggered, cron_tz, "TZ=Europe/Berlin 30 8 * * *", kTS2098);
BENCHMARK_CAPTURE(BM_ScheduleTriggered, cron_weekly, "@weekly", kTS2098);
// The expression of cron_weekdays with a base in 2022, so its next occurrence is already past and
// the test has the opposite outcome.
BENCHMARK_CAPTURE(BM_ScheduleTriggered, cron_due_2022, "0 9 * * 1-5", kTS2022);
// February has no 30th day, so the search for an occurrence cannot succeed.
BENCHMARK_CAPTURE(BM_ScheduleTriggered, cron_no_occurrence, "0 0 30 2 *", kTS2022);
BENCHMARK_CAPTURE(BM_ScheduleTriggered, unusable_1d, "1d", kTS2022);

// Prepares the strings before the timed loop, so that BM_LowerCase measures case folding without
// the printing.
std::vector<std::string> PrintedForms(const std::vector<Todo>& list) {
  std::vector<std::string> forms;
  forms.reserve(list.size());
  for (const Todo& t : list) forms.push_back(lorvex::PrintedForm(t));
  return forms;
}

void BM_PrintedForm(benchmark::State& state) {
  const Root r = MakeDocument(static_cast<int>(state.range(0)));
  int64_t bytes = 0;
  for (auto _ : state) {
    std::string s;
    for (const Todo& t : r.todo) {
      // One string is cleared and filled again for each item instead of being made anew, which
      // lets its buffer be reused within a pass.
      s.clear();
      lorvex::AppendPrintedForm(t, &s);
      bytes += static_cast<int64_t>(s.size());
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r.todo.size()));
  // The sum already covers all iterations, so unlike in the other benchmarks it is not multiplied
  // by them.
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PrintedForm)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The search filter's case folding over the printed forms.
void BM_LowerCase(benchmark::State& state) {
  // The strings are copies of their own, so the temporary document may be destroyed at the end of
  // this statement.
  const std::vector<std::string> forms =
      PrintedForms(MakeDocument(static_cast<int>(state.range(0))).todo);
  int64_t bytes = 0;
  for (const auto& f : forms) bytes += static_cast<int64_t>(f.size());
  for (auto _ : state) {
    for (const auto& f : forms) benchmark::DoNotOptimize(lorvex::cli::LowerCase(f));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(forms.size()));
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_LowerCase)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The whole search filter: printed form, case folding and substring test.
void BM_FilterBySearch(benchmark::State& state) {
  const Root r = MakeDocument(static_cast<int>(state.range(0)));
  size_t kept = 0;
  for (auto _ : state) {
    std::vector<Todo> out = lorvex::cli::FilterBySearch(r.todo, "milk");
    kept = out.size();
    benchmark::DoNotOptimize(out);
  }
  // Reports how many items matched, which shows that the filter had hits and lets runs be compared
  // on the same result.
  state.counters["kept"] = static_cast<double>(kept);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r.todo.size()));
}
BENCHMARK(BM_FilterBySearch)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

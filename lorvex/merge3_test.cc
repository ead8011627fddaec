/*
 * Checks the three-way merge by feeding it small list documents and comparing what comes out. Most
 * tests write base, ours and theirs as YAML, parse them, merge them, and compare the marshalled
 * result as one text, so a wrong item, field, list or position shows up alike. The conflicts are
 * compared next to it, as sentences or as records. Tests on long lists build their documents in
 * memory instead and look at chosen positions, the total length and the count of items that carry
 * a change of theirs.
 */
#include "lorvex/merge3.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace lorvex {
namespace {

// Set while the program's globals are initialised, before main and so before any test runs, and
// overwriting a TZ already in the environment. The expected texts spell their timestamps in UTC.
// The result is kept in a constant so that a failing setenv can be reported by a test, which an
// initialiser cannot do itself.
const bool kUtc = [] { return setenv("TZ", "UTC", 1) == 0; }();

// Parses a document and reports a failure together with the YAML that caused it. It uses EXPECT
// because the ASSERT macros return without a value and do not compile in a function that returns a
// Root; after a failed parse the test therefore goes on with whatever the root holds. An empty
// string is a valid input here: the cases use it for a base without items.
Root Doc(const std::string& yaml) {
  Root root;
  Error e = ParseRoot(yaml, &root);
  EXPECT_TRUE(e.ok()) << e.text() << "\n" << yaml;
  return root;
}

// Turns conflicts into their sentences, keeping the order, so that comparing the vectors checks
// the order and number of the conflicts as well as their wording.
std::vector<std::string> Described(const std::vector<Conflict>& conflicts) {
  std::vector<std::string> out;
  out.reserve(conflicts.size());
  for (const Conflict& c : conflicts) out.push_back(DescribeConflict(c));
  return out;
}

// Timestamps of the cases: an older and a newer one.
#define T1 "Mon Jan  1 00:00:00 UTC 2024"
// Macros rather than constants, because the cases paste them between string literals, as in "ts: "
// T1 "}]", which the compiler joins into one literal. They must stay in ascending order: the cases
// that take the later timestamp rely on it.
#define T2 "Tue Jan  2 00:00:00 UTC 2024"
#define T3 "Wed Jan  3 00:00:00 UTC 2024"

// One row of the table below. The three inputs may leave out lists, but merged has to be the full
// marshalled text, with an empty list written as [], or the comparison fails. The conflicts stand
// in the order in which the merged document has them, and an empty vector asserts that there are
// none.
struct Case {
  const char* name;
  const char* base;
  const char* ours;
  const char* theirs;
  const char* merged;
  std::vector<std::string> conflicts;
};

// Each row isolates one rule of the merge. The assertion on kUtc comes first, since without the
// time zone the rows with timestamps could fail for a reason that has nothing to do with merging.
TEST(Merge3, Cases) {
  ASSERT_TRUE(kUtc);
  const Case cases[] = {
      {"nothing changed",
       "todo: [a, b]\n",
       "todo: [a, b]\n",
       "todo: [a, b]\n",
       "todo:\n- a\n- b\nscheduled: []\ndone: []\n",
       {}},
      {"each side adds an item: ours in place, theirs appended",
       "todo: [a]\n",
       "todo: [a, mine]\n",
       "todo: [a, yours]\n",
       "todo:\n- a\n- mine\n- yours\nscheduled: []\ndone: []\n",
       {}},
      {"both add the same item: once",
       "todo: [a]\n",
       "todo: [a, b]\n",
       "todo: [b, a]\n",
       "todo:\n- a\n- b\nscheduled: []\ndone: []\n",
       {}},
      {"both add the text with different details: both kept, ours first",
       "todo: [a]\n",
       "todo: [a, {todo: b, details: one}]\n",
       "todo: [a, {todo: b, details: two}]\n",
       "todo:\n- a\n- todo: b\n  details: one\n- todo: b\n  details: two\nscheduled: []\ndone: "
       "[]\n",
       {"\"b\" (todo): details changed on both sides, both versions kept"}},
      {"one finishes an item, the other adds one",
       "todo: [a, b]\n",
       "todo: [b]\ndone: [{todo: a, ts: " T1 "}]\n",
       "todo: [a, b, c]\n",
       "todo:\n- b\n- c\nscheduled: []\ndone:\n- todo: a\n  ts: " T1 "\n",
       {}},
      {"one finishes an item, the other edits its details: both",
       "todo: [a]\n",
       "done: [{todo: a, ts: " T1 "}]\n",
       "todo: [{todo: a, details: more}]\n",
       "todo: []\nscheduled: []\ndone:\n- todo: a\n  details: more\n  ts: " T1 "\n",
       {}},
      {"both edit different fields",
       "todo: [{todo: a, details: d}]\n",
       "todo: [{todo: a, details: d2}]\n",
       "todo: [{todo: a, details: d, tags: home}]\n",
       "todo:\n- todo: a\n  details: d2\n  tags: home\nscheduled: []\ndone: []\n",
       {}},
      {"both edit the details differently, theirs' tag merged into both versions",
       "todo: [{todo: a, details: d}]\n",
       "todo: [{todo: a, details: mine}]\n",
       "todo: [{todo: a, details: yours, tags: t}, z]\n",
       "todo:\n- todo: a\n  details: mine\n  tags: t\n- todo: a\n  details: yours\n  tags: t\n- "
       "z\nscheduled: []\ndone: []\n",
       {"\"a\" (todo): details changed on both sides, both versions kept"}},
      {"schedule and tags each conflict; subtasks merge as a list",
       "todo: [{todo: a, schedule: 1h, tags: x, subtasks: [s]}]\n",
       "todo: [{todo: a, schedule: 2h, tags: w, subtasks: [s, t]}]\n",
       "todo: [{todo: a, schedule: 3h, tags: z, subtasks: [u]}]\n",
       "todo:\n- todo: a\n  schedule: 2h\n  tags: w\n  subtasks:\n  - t\n  - u\n- todo: a\n  "
       "schedule: 3h\n  tags: z\n  subtasks:\n  - t\n  - u\nscheduled: []\ndone: []\n",
       {"\"a\" (todo): schedule changed on both sides, both versions kept",
        "\"a\" (todo): tags changed on both sides, both versions kept"}},
      {"subtasks from both sides, item by item and a level down; a subtask conflict keeps both",
       "todo: [{todo: trip, subtasks: [{todo: book, subtasks: [flights]}, pack]}]\n",
       "todo: [{todo: trip, subtasks: [{todo: book, subtasks: [flights, hotel]}, "
       "{todo: pack, details: light}, visa]}]\n",
       "todo: [{todo: trip, subtasks: [{todo: book, subtasks: [flights, car]}, "
       "{todo: pack, details: heavy}, insurance]}]\n",
       "todo:\n- todo: trip\n  subtasks:\n  - todo: book\n    subtasks:\n    - flights\n    - "
       "hotel\n"
       "    - car\n  - todo: pack\n    details: light\n  - todo: pack\n    details: heavy\n"
       "  - visa\n  - insurance\nscheduled: []\ndone: []\n",
       {"\"pack\" (subtasks of \"trip\" (todo)): details changed on both sides, both versions "
        "kept"}},
      {"a rename in letter case and spacing pairs with the base item and takes the other edits",
       "todo: [call mum, a]\n",
       "todo: [{todo: call mum, details: about sunday}, a]\n",
       "todo: [\"Call  Mum \", a]\n",
       "todo:\n- todo: 'Call  Mum '\n  details: about sunday\n- a\nscheduled: []\ndone: []\n",
       {}},
      {"a rename with another field changed is a delete and an add",
       "todo: [call mum]\n",
       "todo: [{todo: call mum, details: about sunday}]\n",
       "todo: [{todo: call Mum, tags: x}]\n",
       "todo:\n- todo: call mum\n  details: about sunday\n- todo: call Mum\n  tags: x\nscheduled: "
       "[]\ndone: []\n",
       {"\"call mum\" (todo): deleted on their side and changed on ours, the changed item kept"}},
      {"moved to different lists: each version in its own list",
       "scheduled: [{todo: a, schedule: 1h, ts: " T1 "}]\n",
       "todo: [{todo: a, schedule: 1h}]\n",
       "done: [{todo: a, schedule: 1h, ts: " T1 "}]\n",
       "todo:\n- todo: a\n  schedule: 1h\nscheduled: []\ndone:\n- todo: a\n  schedule: 1h\n  "
       "ts: " T1 "\n",
       {"\"a\" (todo): moved to different lists on both sides, both versions kept"}},
      {"a difference in ts alone: the later one, never a conflict",
       "done: [{todo: a, ts: " T1 "}]\n",
       "done: [{todo: a, ts: " T3 "}]\n",
       "done: [{todo: a, ts: " T2 "}]\n",
       "todo: []\nscheduled: []\ndone:\n- todo: a\n  ts: " T3 "\n",
       {}},
      {"added on both, different ts only: once, the later one",
       "",
       "done: [{todo: a, ts: " T1 "}]\n",
       "done: [{todo: a, ts: " T2 "}]\n",
       "todo: []\nscheduled: []\ndone:\n- todo: a\n  ts: " T2 "\n",
       {}},
      {"ts changed on one side: that side's, even when earlier",
       "done: [{todo: a, ts: " T2 "}]\n",
       "done: [{todo: a, ts: " T2 ", tags: x}]\n",
       "done: [{todo: a, ts: " T1 "}]\n",
       "todo: []\nscheduled: []\ndone:\n- todo: a\n  tags: x\n  ts: " T1 "\n",
       {}},
      {"deleted on one side, unchanged on the other: deleted",
       "todo: [a, b]\n",
       "todo: [b]\n",
       "todo: [a, b]\n",
       "todo:\n- b\nscheduled: []\ndone: []\n",
       {}},
      {"deleted on both sides",
       "todo: [a, b]\n",
       "todo: [b]\n",
       "todo: [b]\n",
       "todo:\n- b\nscheduled: []\ndone: []\n",
       {}},
      {"deleted by ours, changed by theirs: kept",
       "todo: [a, b]\n",
       "todo: [b]\n",
       "todo: [{todo: a, details: more}, b]\n",
       "todo:\n- b\n- todo: a\n  details: more\nscheduled: []\ndone: []\n",
       {"\"a\" (todo): deleted on our side and changed on theirs, the changed item kept"}},
      {"deleted by theirs, finished by ours: kept",
       "todo: [a, b]\n",
       "todo: [b]\ndone: [{todo: a, ts: " T1 "}]\n",
       "todo: [b]\n",
       "todo:\n- b\nscheduled: []\ndone:\n- todo: a\n  ts: " T1 "\n",
       {"\"a\" (done): deleted on their side and changed on ours, the changed item kept"}},
      {"deleted on one side, only the ts changed on the other: deleted",
       "done: [{todo: a, ts: " T1 "}]\n",
       "done: [{todo: a, ts: " T2 "}]\n",
       "done: []\n",
       "todo: []\nscheduled: []\ndone: []\n",
       {}},
      {"only theirs reordered: theirs' order, ours' addition at the end",
       "todo: [a, b, c]\n",
       "todo: [a, b, c, mine]\n",
       "todo: [c, b, a]\n",
       "todo:\n- c\n- b\n- a\n- mine\nscheduled: []\ndone: []\n",
       {}},
      {"both reordered: ours' order",
       "todo: [a, b, c]\n",
       "todo: [b, a, c]\n",
       "todo: [c, b, a]\n",
       "todo:\n- b\n- a\n- c\nscheduled: []\ndone: []\n",
       {}},
      {"only ours reordered, theirs added",
       "todo: [a, b]\n",
       "todo: [b, a]\n",
       "todo: [a, b, c]\n",
       "todo:\n- b\n- a\n- c\nscheduled: []\ndone: []\n",
       {}},
      {"a text twice, paired occurrence by occurrence",
       "todo: [a, {todo: a, details: two}]\n",
       "todo: [{todo: a, details: one}, {todo: a, details: two}]\n",
       "todo: [a, {todo: a, details: two, tags: t}]\n",
       "todo:\n- todo: a\n  details: one\n- todo: a\n  details: two\n  tags: t\nscheduled: "
       "[]\ndone: []\n",
       {}},
      {"a text twice on one side, once in base: the second occurrence added",
       "todo: [a]\n",
       "todo: [a, a]\n",
       "todo: [a, b]\n",
       "todo:\n- a\n- a\n- b\nscheduled: []\ndone: []\n",
       {}},
      {"a refresh on one side while the other adds: the due item moves, the twin stays",
       "todo: [water plants]\nscheduled: [{todo: water plants, details: the ferns, schedule: 1h, "
       "ts: " T1 "}]\n",
       "todo: [water plants, buy milk]\nscheduled: [{todo: water plants, details: the ferns, "
       "schedule: 1h, ts: " T1 "}]\n",
       "todo: [water plants, {todo: water plants, details: the ferns, schedule: 1h}]\n",
       "todo:\n- water plants\n- buy milk\n- todo: water plants\n  details: the ferns\n  "
       "schedule: 1h\nscheduled: []\ndone: []\n",
       {}},
      {"all three lists, each side changing its own",
       "todo: [a]\nscheduled: [{todo: s, schedule: 1h, ts: " T1 "}]\ndone: [{todo: d, ts: " T1
       "}]\n",
       "todo: [a, b]\nscheduled: [{todo: s, schedule: 2h, ts: " T1 "}]\ndone: [{todo: d, ts: " T1
       "}]\n",
       "todo: []\nscheduled: [{todo: s, schedule: 1h, ts: " T1 "}]\ndone: [{todo: d, ts: " T1
       "}, {todo: a, ts: " T2 "}]\n",
       "todo:\n- b\nscheduled:\n- todo: s\n  schedule: 2h\n  ts: " T1
       "\ndone:\n- todo: d\n  ts: " T1 "\n- todo: a\n  ts: " T2 "\n",
       {}},
      {"a text of the shared start stands again past it: its occurrences pair in order",
       "todo: [a, b, {todo: a, details: x}]\n",
       "todo: [a, c, {todo: a, details: x}]\n",
       "todo: [a, b, {todo: a, details: y}]\n",
       "todo:\n- a\n- c\n- todo: a\n  details: \"y\"\nscheduled: []\ndone: []\n",
       {}},
      {"both add a text of the shared start again, differently: both kept",
       "todo: [a, b, c]\n",
       "todo: [a, b, c, {todo: a, details: x}]\n",
       "todo: [a, b, c, {todo: a, details: y}]\n",
       "todo:\n- a\n- b\n- c\n- todo: a\n  details: x\n- todo: a\n  details: \"y\"\nscheduled: "
       "[]\ndone: []\n",
       {"\"a\" (todo): details changed on both sides, both versions kept"}},
      {"the shared start runs on into another list on one side",
       "todo: [a, b]\n",
       "todo: [a]\ndone: [{todo: b, ts: " T1 "}]\n",
       "todo: [a, b, c]\n",
       "todo:\n- a\n- c\nscheduled: []\ndone:\n- todo: b\n  ts: " T1 "\n",
       {}},
      {"theirs reorders past the shared start, ours edits there",
       "todo: [a, b, c, d]\n",
       "todo: [a, b, {todo: c, details: x}, d]\n",
       "todo: [a, b, d, c]\n",
       "todo:\n- a\n- b\n- d\n- todo: c\n  details: x\nscheduled: []\ndone: []\n",
       {}},
      {"an empty base: two documents added on both sides",
       "",
       "todo: [a, b]\n",
       "todo: [b, c]\n",
       "todo:\n- a\n- b\n- c\nscheduled: []\ndone: []\n",
       {}},
  };
  // The checks in the loop are EXPECTs, so one failing row does not hide the others, and the trace
  // puts the row's name into the failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three documents are temporaries that are gone when this statement ends, base included,
    // while the result is read afterwards. The result must therefore own its text and not point
    // into its inputs.
    Merge3Result r = Merge3(Doc(c.base), Doc(c.ours), Doc(c.theirs));
    EXPECT_EQ(r.merged.MarshalYAML(), c.merged);
    // An item that conflicts in several fields gives one sentence for each field but still only
    // two versions: the row where schedule and tags both conflict expects two sentences and two
    // items "a", with the same merged subtasks in both.
    EXPECT_EQ(Described(r.conflicts), c.conflicts);
  }
}

// Two items change their letter case, but only one counts as a rename. Ours turns "b" into "B" and
// nothing else, so it is paired and recorded. Theirs turns "call mum" into "call Mum" and also
// adds details, so it is a deletion plus an addition; ours left "call mum" as it was, so the
// deletion goes through without a conflict.
TEST(Merge3, RenamesAreNamed) {
  Merge3Result r =
      Merge3(Doc("todo: [call mum]\ndone: [{todo: b, ts: " T1 "}]\n"),
             Doc("todo: [call mum]\ndone: [{todo: B, ts: " T1 "}]\n"),
             Doc("todo: [{todo: call Mum, details: x}]\ndone: [{todo: b, ts: " T1 "}]\n"));
  EXPECT_EQ(r.merged.MarshalYAML(),
            "todo:\n- todo: call Mum\n  details: x\nscheduled: []\ndone:\n- todo: B\n  ts: " T1
            "\n");
  // The last field is byTheirs: false, since ours made the rename, which is what gives "our side"
  // in the sentence below.
  EXPECT_EQ(r.renames, (std::vector<Rename>{{"b", "B", "done", false}}));
  EXPECT_EQ(DescribeRename(r.renames[0]), "\"b\" (done): renamed on our side to \"B\"");
  EXPECT_TRUE(r.conflicts.empty());
}

// One side changed the schedule of a scheduled item, the other only moved
// it to todo because the old schedule came due: the new schedule decides.
TEST(Merge3, APostponementWinsOverAMoveByTheOldSchedule) {
  // The refreshed version keeps the old schedule and has no ts; apart from that it differs from
  // base only in its list. That is the shape the merge has to recognise as a move made by the old
  // schedule.
  const std::string base = "scheduled: [{todo: dentist, schedule: \"2024-06-05\", ts: " T1 "}]\n";
  const std::string refreshed = "todo: [{todo: dentist, schedule: \"2024-06-05\"}]\n";
  struct Postponement {
    const char* schedule;  // the new one
    const char* merged;
  };
  const Postponement cases[] = {
      {"2999-06-20", "todo: []\nscheduled:\n- todo: dentist\n  schedule: \"2999-06-20\"\n  ts: " T1
                     "\ndone: []\n"},
      // Postponed to a day that has passed too: due all the same.
      {"2024-06-20",
       "todo:\n- todo: dentist\n  schedule: \"2024-06-20\"\nscheduled: []\ndone: []\n"},
  };
  for (const Postponement& c : cases) {
    const std::string postponed =
        "scheduled: [{todo: dentist, schedule: \"" + std::string(c.schedule) + "\", ts: " T1 "}]\n";
    // The rule must hold whichever side postponed. With a single item and no conflict there is no
    // order of items or versions to differ, so both directions expect the same text.
    for (bool swapped : {false, true}) {
      SCOPED_TRACE(std::string(c.schedule) + (swapped ? " swapped" : ""));
      Merge3Result r = swapped ? Merge3(Doc(base), Doc(refreshed), Doc(postponed))
                               : Merge3(Doc(base), Doc(postponed), Doc(refreshed));
      EXPECT_EQ(r.merged.MarshalYAML(), c.merged);
      EXPECT_TRUE(r.conflicts.empty());
    }
  }
  // A move to done is no refresh: the lists merge as before.
  Merge3Result r =
      Merge3(Doc(base), Doc("scheduled: [{todo: dentist, schedule: \"2999-06-20\", ts: " T1 "}]\n"),
             Doc("done: [{todo: dentist, schedule: \"2024-06-05\", ts: " T2 "}]\n"));
  // Here the fields do merge separately: the schedule comes from ours, the list and the ts T2 from
  // theirs, and the future date does not pull the finished item back into scheduled.
  EXPECT_EQ(r.merged.MarshalYAML(),
            "todo: []\nscheduled: []\ndone:\n- todo: dentist\n  schedule: \"2999-06-20\"\n  ts: " T2
            "\n");
}

// Two versions without a base, as a syncer leaves them: nothing is deleted,
// the later ts decides the list, differing fields keep both.
TEST(MergeWithoutBase, LaterTSDecidesTheList) {
  Merge3Result r = MergeWithoutBase(
      Doc("todo: [buy printer ink, {todo: call, details: mine}, only mine]\n"),
      Doc("todo: [{todo: call, details: theirs}]\ndone: [{todo: buy printer ink, ts: " T2 "}]\n"));
  EXPECT_EQ(r.merged.MarshalYAML(),
            "todo:\n- todo: call\n  details: mine\n- todo: call\n  details: theirs\n- only mine\n"
            "scheduled: []\ndone:\n- todo: buy printer ink\n  ts: " T2 "\n");
  EXPECT_EQ(Described(r.conflicts),
            std::vector<std::string>{
                "\"call\" (todo): details changed on both sides, both versions kept"});
  // The fields are the text, the list taken, the list dropped and whether the dropped version is
  // theirs; here it is ours. This is an ASSERT because the next check reads the first element.
  ASSERT_EQ(r.notTaken, (std::vector<NotTaken>{{"buy printer ink", "done", "todo", false}}));
  EXPECT_EQ(DescribeNotTaken(r.notTaken[0]),
            "\"buy printer ink\": our version in todo not taken, the later one in done kept");
  // Equal timestamps tell nothing: both versions, each in its list.
  r = MergeWithoutBase(Doc("scheduled: [{todo: a, schedule: 1h, ts: " T1 "}]\n"),
                       Doc("done: [{todo: a, schedule: 1h, ts: " T1 "}]\n"));
  // The conflict names scheduled, the list where ours has the item, although the other version
  // stands in done.
  EXPECT_EQ(Described(r.conflicts),
            std::vector<std::string>{
                "\"a\" (scheduled): moved to different lists on both sides, both versions kept"});
  EXPECT_TRUE(r.notTaken.empty());
}

TEST(Merge3, ConflictRecords) {
  Merge3Result r = Merge3(Doc("todo: [a, b]\n"), Doc("todo: [{todo: a, tags: x}]\n"),
                          Doc("todo: [{todo: a, tags: y}, {todo: b, details: d}]\n"));
  // "b" is gone from ours, so its record names the list where theirs has it.
  const std::vector<Conflict> want = {{"a", ConflictKind::kTags, "todo"},
                                      {"b", ConflictKind::kDeletedByOurs, "todo"}};
  EXPECT_EQ(r.conflicts, want);
  EXPECT_EQ(r.fromTheirs, 2u);  // theirs' version of "a", and "b"
  // Only "c" counts: "b" was added by ours, and "a" is unchanged.
  EXPECT_EQ(Merge3(Doc("todo: [a]\n"), Doc("todo: [a, b]\n"), Doc("todo: [a, c]\n")).fromTheirs,
            1u);
  EXPECT_STREQ(ConflictField(ConflictKind::kDeletedByOurs), "deleted");
  EXPECT_STREQ(ConflictField(ConflictKind::kList), "list");
}

TEST(Merge3, ManyItemsOnlyTheirsHas) {
  // Far more texts than the first two documents hold: the index grows on
  // the way, and every item keeps its place and its pair.
  Root base, theirs;
  for (int i = 0; i < 1000; ++i) {
    Todo t;
    t.todo = "item " + std::to_string(i);
    theirs.todo.push_back(t);
    // Base gets every hundredth item, ten in all: 0, 100, up to 900.
    if (i % 100 == 0) base.todo.push_back(t);
  }
  Root ours = base;
  // Edited after the copy, so that base keeps the plain item and the merge sees a change by ours
  // alone. The details survive only if item 0 is paired across all three documents.
  ours.todo[0].details = "mine";
  Merge3Result r = Merge3(base, ours, theirs);
  ASSERT_EQ(r.merged.todo.size(), 1000u);
  EXPECT_EQ(r.merged.todo[0].details, "mine");
  // Ours' items first, in its order, then what only theirs added.
  for (size_t i = 0; i < 10; ++i)
    EXPECT_EQ(r.merged.todo[i].todo, "item " + std::to_string(i * 100));
  EXPECT_EQ(r.merged.todo[10].todo, "item 1");
  EXPECT_EQ(r.merged.todo[999].todo, "item 999");
  // The 1000 items of theirs less the ten that base already had. Item 0 does not count, as its
  // change came from ours.
  EXPECT_EQ(r.fromTheirs, 990u);
  EXPECT_TRUE(r.conflicts.empty());
}

TEST(Merge3, TakingLeavesWhatItDoesNotTakeInTheSides) {
  const Root base = Doc("todo: [a, b]\n");
  Root ours = Doc("todo: [a, b, mine]\n");
  Root theirs = Doc("todo: [a, {todo: b, details: x}]\n");
  // Passes both sides by value, so this merge works on copies. It has to run before Merge3Taking,
  // which moves items out of the two documents themselves.
  const std::string whole = Merge3(base, ours, theirs).merged.MarshalYAML();
  Merge3Result r = Merge3Taking(base, &ours, &theirs);
  EXPECT_EQ(r.merged.MarshalYAML(), whole);
  EXPECT_EQ(whole, "todo:\n- a\n- todo: b\n  details: x\n- mine\nscheduled: []\ndone: []\n");
  // Theirs' "a" is the version not taken: it is still there.
  ASSERT_EQ(theirs.todo.size(), 2u);
  EXPECT_EQ(theirs.todo[0].todo, "a");
}

TEST(Merge3, ALongSharedStartComparedInRanges) {
  // Long enough to be compared on several threads; theirs replaces an item
  // late in it, and both sides edit items before that.
  Root base;
  for (int i = 0; i < 40000; ++i) {
    Todo t;
    t.todo = "item " + std::to_string(i);
    base.todo.push_back(t);
  }
  Root ours = base;
  ours.todo[30000].details = "mine";
  ours.todo.emplace_back().todo = "ours new";
  Root theirs = base;
  theirs.todo[10].details = "theirs";
  // A changed text ends the shared start at position 35000, while the changed details before it do
  // not, as pairing goes by text alone. To the merge this is "item 35000" deleted and "replaced"
  // added.
  theirs.todo[35000].todo = "replaced";
  Merge3Result r = Merge3(base, ours, theirs);
  // 40000 items, less the deleted "item 35000", plus one addition from each side. The deletion
  // moves what follows up by one, so position 35000 holds "item 35001" and "ours new" stands at
  // 39999, with theirs' addition appended after it.
  ASSERT_EQ(r.merged.todo.size(), 40001u);
  EXPECT_EQ(r.merged.todo[10].details, "theirs");
  EXPECT_EQ(r.merged.todo[30000].details, "mine");
  EXPECT_EQ(r.merged.todo[34999].todo, "item 34999");
  EXPECT_EQ(r.merged.todo[35000].todo, "item 35001");
  EXPECT_EQ(r.merged.todo[39999].todo, "ours new");
  EXPECT_EQ(r.merged.todo[40000].todo, "replaced");
  // The edit of item 10 and the added "replaced". The deletion is a change of theirs too, but no
  // item of the result carries it.
  EXPECT_EQ(r.fromTheirs, 2u);
  EXPECT_TRUE(r.conflicts.empty());
}

TEST(Merge3, SidesSwappedGiveTheSameItems) {
  // The merge is symmetric but for the order and which version comes first.
  const char* base = "todo: [a, b]\ndone: [{todo: c, ts: " T1 "}]\n";
  // Leaves out "b", which the other document moves to done. A deletion against a change keeps the
  // changed item, so "b" is in the result in both directions.
  const char* one = "todo: [{todo: a, details: x}, new1]\ndone: [{todo: c, ts: " T1 "}]\n";
  const char* two = "todo: [a]\ndone: [{todo: c, ts: " T1 "}, {todo: b, ts: " T2 "}]\n";
  Root r1 = Merge3(Doc(base), Doc(one), Doc(two)).merged;
  Root r2 = Merge3(Doc(base), Doc(two), Doc(one)).merged;
  EXPECT_EQ(r1.MarshalYAML(),
            "todo:\n- todo: a\n  details: x\n- new1\nscheduled: []\ndone:\n- todo: c\n  ts: " T1
            "\n- todo: b\n  ts: " T2 "\n");
  EXPECT_EQ(r2.MarshalYAML(), r1.MarshalYAML());
}

}  // namespace
}  // namespace lorvex

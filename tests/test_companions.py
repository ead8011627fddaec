"""lorvex-add and lorvex-done: an item added or finished from the command
line, with the lists, log lines and exit statuses that lorvex itself has."""

import calendar
import glob
import os
import re
import subprocess
import sys
import time
import unittest

from harness import (BIN, LorvexTest, Result, child_env, list_sections, mode_of, process_umask,
                     start_lorvex)

BUILD = os.path.dirname(os.path.abspath(BIN))
ADD = os.path.abspath(os.environ.get("LORVEX_ADD_BIN") or os.path.join(BUILD, "lorvex-add"))
DONE = os.path.abspath(os.environ.get("LORVEX_DONE_BIN") or os.path.join(BUILD, "lorvex-done"))

FORMS = ("a schedule is a duration in h, m and s (90m, 72h), a date (2024-01-02, or "
         "2024-01-02T07 for 07:00), seconds since 1970, or a cron expression (0 9 * * 1-5)")
STAMP = r"\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d UTC \d{4}"
ADD_USAGE = """Usage of lorvex-add:
  -details string
    \tthe item's details
  -dry
    \tdry run
  -f string
    \t($LORVEX_FILE) path to yaml file or dir (starting with root then alphabetical for dir) (default "./todo.yaml")
  -schedule string
    \twhen it comes due: a duration (72h), a date (2024-01-02, or 2024-01-02T07), seconds since 1970, or a cron expression (0 9 * * 1-5)
  -tags string
    \tthe item's tags, comma-separated
"""
DONE_USAGE = """Usage of lorvex-done:
  -dry
    \tdry run
  -f string
    \t($LORVEX_FILE) path to yaml file or dir (starting with root then alphabetical for dir) (default "./todo.yaml")
  -list
    \tprint the texts of the todo items, one a line (for completion)
"""


def stamp_seconds(text):
    """The seconds of a "Mon Jan  4 13:31:53 UTC 2027" stamp."""
    return calendar.timegm(time.strptime(text, "%a %b %d %H:%M:%S UTC %Y"))


def day_and_time(seconds):
    """The companions' "Thu 7 Jan 09:00" of a UTC time, the year added
    when it is not this one."""
    t = time.gmtime(seconds)
    text = time.strftime("%a ", t) + str(t.tm_mday) + time.strftime(" %b", t)
    if t.tm_year != time.gmtime().tm_year:
        text += " %d" % t.tm_year
    return text + time.strftime(" %H:%M", t)


def next_first_of_month_at_nine(after):
    """The next 09:00 UTC on a first of a month strictly after `after`."""
    t = time.gmtime(after)
    year, month = t.tm_year, t.tm_mon
    while True:
        candidate = calendar.timegm((year, month, 1, 9, 0, 0))
        if candidate > after:
            return candidate
        year, month = (year + 1, 1) if month == 12 else (year, month + 1)


class CompanionTest(LorvexTest):
    def companion(self, program, *args, env=None, cwd=None):
        name = os.path.basename(program)
        proc = subprocess.run([name] + list(args), executable=program, capture_output=True,
                              env=child_env(self.env, env), cwd=cwd or self.dir, timeout=120)
        return Result(proc)

    def add(self, *args, **kwargs):
        return self.companion(ADD, *args, **kwargs)

    def done(self, *args, **kwargs):
        return self.companion(DONE, *args, **kwargs)

    def assert_run(self, r, status, log):
        self.assertEqual((r.status, r.out, r.log_messages()), (status, b"", log))

    def assert_stamped(self, stamp, before, after):
        """A stamp written between `before` and `after` (seconds)."""
        self.assertLessEqual(int(before), stamp_seconds(stamp))
        self.assertLessEqual(stamp_seconds(stamp), after)


class AddTest(CompanionTest):
    def test_adds_to_todo_of_a_new_file_an_existing_one_and_a_directory(self):
        self.write("old.yaml", "# comment\ntodo:\n- milk\ndone:\n- todo: old\n  ts: 5\n")
        self.write("d/root.yaml", "todo: [r]\n")
        self.write("d/a.yaml", "todo: [a]\n")
        os.mkdir(self.path("empty"))
        cases = [
            ("new file", ["buy", "bread"], "todo.yaml",
             "todo:\n- buy bread\nscheduled: []\ndone: []\n"),
            ("existing file", ["-f", "old.yaml", "-details", "the brown one", "-tags", "home,shop",
                               "buy", " bread"], "old.yaml",
             "todo:\n- milk\n- todo: buy  bread\n  details: the brown one\n  tags: home,shop\n"
             "scheduled: []\ndone:\n- todo: old\n  ts: Thu Jan  1 00:00:05 UTC 1970\n"),
            ("directory", ["-f", "d", "buy", "bread"], "d/root.yaml",
             "todo:\n- r\n- buy bread\nscheduled: []\ndone: []\n"),
            ("empty directory", ["-f", "empty/", "buy", "bread"], "empty/root.yaml",
             "todo:\n- buy bread\nscheduled: []\ndone: []\n"),
            ("LORVEX_FILE", ["buy", "bread"], "env.yaml",
             "todo:\n- buy bread\nscheduled: []\ndone: []\n"),
        ]
        for name, args, path, content in cases:
            with self.subTest(name):
                env = {"LORVEX_FILE": "env.yaml"} if name == "LORVEX_FILE" else None
                r = self.add(*args, env=env)
                text = "buy  bread" if name == "existing file" else "buy bread"
                self.assert_run(r, 0, ['added "%s" to todo' % text])
                self.assertEqual(self.read(path), content)
        self.assertEqual(self.read("d/a.yaml"), "todo: [a]\n")
        # New lists are data files: 0666 less the umask, never executable.
        for path in ("todo.yaml", "empty/root.yaml", "env.yaml"):
            self.assertEqual(mode_of(self.path(path)), 0o666 & ~process_umask(), path)

    def test_new_list_bits_under_each_umask(self):
        for umask, bits in ((0o022, 0o644), (0o002, 0o664), (0o077, 0o600)):
            with self.subTest(umask=oct(umask)):
                proc = subprocess.run(
                    ["sh", "-c", 'umask %03o && exec "$0" "$@"' % umask, ADD, "-f",
                     "u%03o.yaml" % umask, "x"],
                    capture_output=True, env=self.env, cwd=self.dir, timeout=60)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(mode_of(self.path("u%03o.yaml" % umask)), bits)

    def test_each_kind_of_schedule(self):
        before = time.time()
        r = self.add("-schedule", "72h", "water", "the", "plants")
        after = time.time()
        m = re.fullmatch(r"todo: \[\]\nscheduled:\n- todo: water the plants\n  schedule: 72h\n"
                         r"  ts: (%s)\ndone: \[\]\n" % STAMP, self.read("todo.yaml"))
        self.assertIsNotNone(m, self.read("todo.yaml"))
        self.assert_stamped(m.group(1), before, after)
        self.assert_run(r, 0, ['added "water the plants" to scheduled: comes due ' +
                               day_and_time(stamp_seconds(m.group(1)) + 72 * 3600)])

        cases = [
            # A date to come: scheduled until its day and hour.
            ("2099-01-02T07", 0, "scheduled: comes due Fri 2 Jan 2099 07:00", True),
            # Due already: in todo at once.
            ("2020-01-02", 0, "todo", False),
            ("0", 0, "todo", False),
            # A cron expression without occurrences is due at once.
            ("0 0 30 2 *", 0, "todo", False),
        ]
        for i, (schedule, status, where, scheduled) in enumerate(cases):
            with self.subTest(schedule=schedule):
                path = "s%d.yaml" % i
                r = self.add("-f", path, "-schedule", schedule, "item")
                self.assert_run(r, status, ['added "item" to ' + where])
                sections = list_sections(self.read(path))
                self.assertEqual(sections["scheduled" if scheduled else "todo"], ["item"])

    def test_a_schedule_that_can_never_come_due_is_refused_with_the_nearest_form(self):
        self.write("l.yaml", "todo: [a]\n")
        cases = [
            ("1d", '; did you mean "24h"?'),
            ("2w", '; did you mean "336h"?'),
            ("every monday", '; did you mean "0 9 * * mon"?'),
            ("0 9 * * 7", ""),
            ("soon", ""),
        ]
        for schedule, nearest in cases:
            with self.subTest(schedule=schedule):
                for path in ("l.yaml", "new.yaml"):
                    r = self.add("-f", path, "-schedule", schedule, "pay", "rent")
                    self.assert_run(r, 2, ['the schedule "%s" can never come due; ' % schedule +
                                           FORMS + nearest])
                self.assertEqual(self.read("l.yaml"), "todo: [a]\n")
                self.assertFalse(os.path.exists(self.path("new.yaml")))

    def test_tomorrow_names_the_next_day_with_its_hour(self):
        before = time.gmtime(time.time() + 86400)
        r = self.add("-schedule", "tomorrow 7am", "call")
        after = time.gmtime(time.time() + 86400)
        self.assertEqual(r.status, 2)
        suggested = {time.strftime('%Y-%m-%dT07', t) for t in (before, after)}
        [line] = r.log_messages()
        self.assertIn(line, ['the schedule "tomorrow 7am" can never come due; ' + FORMS +
                             '; did you mean "%s"?' % s for s in suggested])

    def test_a_text_in_todo_already_is_refused(self):
        content = "todo:\n- buy bread\nscheduled:\n- todo: waits\n  schedule: 2999-01-01\n  ts: 5\n"
        self.write("todo.yaml", content)
        r = self.add("buy", "bread")
        self.assert_run(r, 1, ['"buy bread" stands in todo of ./todo.yaml already: nothing was '
                               'added'])
        # A text waiting in scheduled is no item of todo.
        r = self.add("waits")
        self.assert_run(r, 0, ['added "waits" to todo'])

    def test_dry_run_writes_and_makes_nothing(self):
        self.write("l.yaml", "todo: [a]\n")
        for path in ("l.yaml", "new.yaml"):
            with self.subTest(path=path):
                r = self.add("-dry", "-f", path, "-schedule", "2099-01-02T07", "later")
                self.assert_run(r, 0, ['would\'ve added "later" to scheduled: comes due '
                                       'Fri 2 Jan 2099 07:00'])
        self.assertEqual(self.read("l.yaml"), "todo: [a]\n")
        self.assertFalse(os.path.exists(self.path("new.yaml")))

    def test_command_line_errors_show_the_usage(self):
        cases = [
            ([], "no text to add: the item's text follows the options (lorvex-add buy bread)"),
            (["-x"], "flag provided but not defined: -x"),
            (["-schedule"], "flag needs an argument: -schedule"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.add(*args)
                self.assertEqual((r.status, r.out, r.err.decode()),
                                 (2, b"", message + "\n" + ADD_USAGE))
        r = self.add("-h")
        self.assertEqual((r.status, r.err.decode()), (0, ADD_USAGE))
        self.assertFalse(os.path.exists(self.path("todo.yaml")))

    def test_keys_that_name_no_field_are_kept_in_a_copy(self):
        slipped = "todo:\n- todo: read\n  tag: reading\n"
        self.write("todo.yaml", slipped)
        r = self.add("buy", "bread")
        [kept] = glob.glob(self.path(".lorvex-backup-*.yaml"))
        self.assert_run(r, 0, ["keeping the former content of ./todo.yaml in " + kept +
                               ": the keys that name no field are not written back",
                               'added "buy bread" to todo'])
        with open(kept) as f:
            self.assertEqual(f.read(), slipped)
        self.assertEqual(self.read("todo.yaml"), "todo:\n- read\n- buy bread\nscheduled: []\n"
                                                 "done: []\n")

    def test_a_list_that_does_not_read_is_the_failure_report(self):
        self.write("todo.yaml", "todo: [unclosed\n")
        r = self.add("x")
        self.assertEqual(r.status, 2)
        self.assertEqual(r.err.decode().splitlines()[0],
                         "panic: yaml: line 1: did not find expected ',' or ']'")
        self.assertEqual(self.read("todo.yaml"), "todo: [unclosed\n")


PLAIN = "todo:\n- buy milk\n- buy milk and eggs\n- Call Bob\n"


class DoneTest(CompanionTest):
    def test_finds_an_equal_text_else_one_that_holds_the_words(self):
        cases = [
            (["buy", "milk"], "buy milk", ["buy milk and eggs", "Call Bob"]),
            (["EGGS"], "buy milk and eggs", ["buy milk", "Call Bob"]),
            (["bob"], "Call Bob", ["buy milk", "buy milk and eggs"]),
        ]
        for words, text, left in cases:
            with self.subTest(words=words):
                self.write("todo.yaml", PLAIN)
                before = time.time()
                r = self.done(*words)
                after = time.time()
                self.assert_run(r, 0, ['finished "%s" in ./todo.yaml: moved to done' % text])
                m = re.fullmatch(r"todo:\n%sscheduled: \[\]\ndone:\n- todo: %s\n  ts: (%s)\n" % (
                    "".join("- %s\n" % t for t in left), text, STAMP), self.read("todo.yaml"))
                self.assertIsNotNone(m, self.read("todo.yaml"))
                self.assert_stamped(m.group(1), before, after)

    def test_none_or_several_write_nothing(self):
        self.write("d/root.yaml", "todo:\n- buy milk\n")
        self.write("d/work.yaml", "todo:\n- milk the budget\n- call Bob\n")
        cases = [
            (["bread"], ['nothing in todo matches "bread"']),
            (["MILK"], ['several items in todo match "MILK": nothing was done; give more of the '
                        'text, or the list with -f',
                        '  d/root.yaml: "buy milk"',
                        '  d/work.yaml: "milk the budget"']),
        ]
        for words, log in cases:
            with self.subTest(words=words):
                r = self.done("-f", "d", *words)
                self.assert_run(r, 1, log)
        self.assertEqual(self.read("d/root.yaml"), "todo:\n- buy milk\n")
        self.assertEqual(self.read("d/work.yaml"), "todo:\n- milk the budget\n- call Bob\n")
        # -f names the one list: the same words then find one item.
        r = self.done("-f", "d/work.yaml", "MILK")
        self.assert_run(r, 0, ['finished "milk the budget" in d/work.yaml: moved to done'])

    def test_only_the_list_that_holds_the_item_is_rewritten(self):
        self.write("d/root.yaml", "todo: [a]\n")
        self.write("d/work.yaml", "todo:\n- call Bob\n- b\n")
        root = os.stat(self.path("d/root.yaml"))
        r = self.done("-f", "d", "call")
        self.assert_run(r, 0, ['finished "call Bob" in d/work.yaml: moved to done'])
        self.assertRegex(self.read("d/work.yaml"),
                         r"^todo:\n- b\nscheduled: \[\]\ndone:\n- todo: call Bob\n  ts: %s\n$" %
                         STAMP)
        now = os.stat(self.path("d/root.yaml"))
        self.assertEqual((now.st_ino, now.st_mtime_ns), (root.st_ino, root.st_mtime_ns))
        self.assertEqual(self.read("d/root.yaml"), "todo: [a]\n")

    def test_a_recurring_item_leaves_a_record_and_comes_back(self):
        cases = [
            ("720h", lambda stamp: stamp + 720 * 3600),
            ("0 9 1 * *", next_first_of_month_at_nine),
        ]
        for schedule, comes_back in cases:
            with self.subTest(schedule=schedule):
                self.write("todo.yaml", "todo:\n- a\n- todo: pay rent\n  schedule: %s\n  tags: "
                           "money\ndone:\n- todo: old\n  ts: 5\n" % schedule)
                before = time.time()
                r = self.done("rent")
                after = time.time()
                item = "- todo: pay rent\n  schedule: %s\n  tags: money\n  ts: (%s)\n" % (
                    re.escape(schedule), STAMP)
                m = re.fullmatch(
                    r"todo:\n- a\nscheduled:\n%sdone:\n- todo: old\n  ts: Thu Jan  1 00:00:05 "
                    r"UTC 1970\n%s" % (item, item), self.read("todo.yaml"))
                self.assertIsNotNone(m, self.read("todo.yaml"))
                self.assertEqual(m.group(1), m.group(2))
                self.assert_stamped(m.group(1), before, after)
                stamp = stamp_seconds(m.group(1))
                self.assert_run(r, 0, ['finished "pay rent" in ./todo.yaml: recorded in done; '
                                       'it comes back ' + day_and_time(comes_back(stamp))])
                # The display shows it no more until it comes due.
                shown = self.run_lorvex()
                self.assertEqual((shown.status, shown.out), (0, b"- a\n\n"))

    def test_one_shot_schedules_and_items_come_due_in_scheduled(self):
        cases = [
            ("todo:\n- todo: renew passport\n  schedule: 2020-01-02\n", '"2020-01-02"'),
            ("todo:\n- todo: renew passport\n  schedule: \"1577923200\"\n", '"1577923200"'),
            # Come due in scheduled: in todo as the display shows it.
            ("scheduled:\n- todo: renew passport\n  schedule: \"0\"\n  ts: 5\n", '"0"'),
        ]
        for content, schedule in cases:
            with self.subTest(schedule=schedule):
                self.write("todo.yaml", content)
                r = self.done("passport")
                self.assert_run(r, 0, ['finished "renew passport" in ./todo.yaml: moved to done'])
                self.assertRegex(self.read("todo.yaml"),
                                 r"^todo: \[\]\nscheduled: \[\]\ndone:\n- todo: renew passport\n"
                                 r"  schedule: %s\n  ts: %s\n$" % (schedule, STAMP))

    def test_dry_run_writes_nothing(self):
        self.write("todo.yaml", "todo:\n- todo: pay rent\n  schedule: 0 9 1 * *\n")
        r = self.done("-dry", "rent")
        self.assertEqual(r.status, 0)
        [line] = r.log_messages()
        self.assertRegex(line, r'^would\'ve finished "pay rent" in \./todo\.yaml: recorded in '
                               r'done; it comes back \w{3} 1 \w{3}( \d{4})? 09:00$')
        self.assertEqual(self.read("todo.yaml"), "todo:\n- todo: pay rent\n  schedule: 0 9 1 * *\n")

    def test_command_line_errors_and_a_missing_list(self):
        self.write("todo.yaml", PLAIN)
        r = self.done()
        self.assertEqual((r.status, r.err.decode()), (2, "no text to find: the words after the "
                         "options name an item of todo (lorvex-done bread)\n" + DONE_USAGE))
        r = self.done("-h")
        self.assertEqual((r.status, r.err.decode()), (0, DONE_USAGE))
        self.assertEqual(self.read("todo.yaml"), PLAIN)
        r = self.done("-f", "missing.yaml", "x")
        self.assertEqual(r.status, 2)
        self.assertEqual(r.err.decode().splitlines()[0],
                         "panic: open missing.yaml: no such file or directory")

    def test_list_prints_the_texts_of_todo(self):
        self.write("d/root.yaml", "todo:\n- buy milk\n- |-\n  two\n  lines\nscheduled:\n"
                                  "- todo: came due\n  schedule: \"0\"\n  ts: 5\n")
        self.write("d/w.yaml", "todo:\n- todo: call Bob\n  tags: work\n")
        r = self.done("-f", "d", "-list")
        self.assertEqual((r.status, r.out, r.err), (0, b"buy milk\ncame due\ncall Bob\n", b""))


# Children started behind this gate wait until the file named by their first
# argument exists, so that all of them begin at nearly the same moment.
GATE = ["sh", "-c", 'while [ ! -e "$0" ]; do :; done; exec "$@"']


class ConcurrencyTest(CompanionTest):
    def test_adds_and_dones_beside_refreshes_and_merges_lose_nothing(self):
        lost = 0
        for r in range(6):
            d = self.path("r%d" % r)
            os.mkdir(d)
            t = os.path.join(d, "t.yaml")
            finish = ["finish %d.%d" % (r, i) for i in range(4)]
            dues = ["due %d.%d" % (r, i) for i in range(3)]
            self.write(t, "todo:\n- base\n" + "".join("- %s\n" % f for f in finish) +
                       "scheduled:\n" + "".join("- todo: %s\n  schedule: \"0\"\n  ts: 5\n" % x
                                                for x in dues) +
                       "- todo: waiting\n  schedule: 2999-01-01\n  ts: 5\n")
            added = ["added %d.%d" % (r, i) for i in range(4)]
            merged = ["merged %d.%d" % (r, i) for i in range(3)]
            runs = [(ADD, ["-f", t, text]) for text in added]
            runs += [(DONE, ["-f", t, text]) for text in finish]
            for i, text in enumerate(merged):
                m = self.write(os.path.join(d, "m%d.yaml" % i), "todo: [%s]\n" % text)
                runs.append((BIN, ["-f", t, "-g", m]))
            runs += [(BIN, ["-f", t])] * 3
            gate = self.path("gate-%d" % r)
            started = [start_lorvex(self, *args, binary=binary, prefix=GATE + [gate])
                       for binary, args in runs]
            open(gate, "w").close()
            for (binary, args), run in zip(runs, started):
                res = run.finish()
                self.assertEqual(res.status, 0, (binary, args, res.err))
            after = list_sections(self.read(t))
            want_todo = ["base"] + added + merged + dues
            lost += sum(1 for x in want_todo if x not in after["todo"])
            lost += sum(1 for x in finish if x not in after["done"])
            self.assertEqual(sorted(after["todo"]), sorted(set(after["todo"])), r)
            self.assertLessEqual(set(after["todo"]), set(want_todo), r)
            self.assertEqual(sorted(after["done"]), sorted(finish), r)
            self.assertEqual(after["scheduled"], ["waiting"], r)
            self.assertEqual(sorted(os.listdir(d)), ["m0.yaml", "m1.yaml", "m2.yaml", "t.yaml"])
        self.assertEqual(lost, 0)


if __name__ == "__main__":
    unittest.main()

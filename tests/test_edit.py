"""The edit command (-e), driven by a stand-in editor that records its calls."""

import calendar
import os
import re
import subprocess
import time
import unittest

from harness import BIN, EditorTest, EDIT_BIN, LorvexTest, list_sections, mode_of, process_umask

# The stand-in editor: records its arguments, working directory and the
# copies as it found them, then runs the test's body with `n` (the number of
# this run, from 1) and `files` (the paths after "-p").
EDITOR = """#!{python}
import json, os, resource, signal, sys
files = sys.argv[2:]
def put(path, text):
    with open(path, "w") as f:
        f.write(text)
def append(path, text):
    with open(path, "a") as f:
        f.write(text)
with open({log!r}, "a") as f:
    f.write(json.dumps({{"argv": sys.argv, "cwd": os.getcwd(),
                         "copies": [open(p).read() for p in files]}}) + "\\n")
with open({log!r}) as f:
    n = sum(1 for _ in f)
{body}
"""

TARGET = """# a comment that the write-back drops
todo:
- keep
- todo: with a stamp
  ts: Sat Mar  5 09:07:03 UTC 2022
scheduled:
- todo: came due
  schedule: "0"
  ts: Sat Mar  5 09:07:03 UTC 2022
- todo: waiting
  schedule: 2999-01-01
  ts: Sat Mar  5 09:07:03 UTC 2022
done:
- todo: finished
  ts: Sat Mar  5 09:07:03 UTC 2022
"""

ADDED = """- todo: later
  schedule: 2999-01-01
- todo: now
  schedule: "0"
"""

WRITTEN_BACK = re.compile(re.escape("""todo:
- keep
- with a stamp
- todo: now
  schedule: "0"
- todo: came due
  schedule: "0"
scheduled:
- todo: waiting
  schedule: "2999-01-01"
  ts: Sat Mar  5 09:07:03 UTC 2022
- todo: later
  schedule: "2999-01-01"
  ts: """) + r"\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d UTC \d{4}\n" + re.escape("""done:
- todo: finished
  ts: Sat Mar  5 09:07:03 UTC 2022
"""))

BROKEN = "- [unclosed\n"
BROKEN_ERROR = "yaml: line 1: did not find expected ',' or ']'"
MALFORMED_TARGET = "todo: [unclosed\n"


class EditTest(EditorTest):
    EDITOR_SCRIPT = EDITOR

    def edit(self, *args, stdin=b""):
        return self.run_lorvex("-e", *args, stdin=stdin)

    def panic_line(self, r):
        self.assertEqual(r.status, 2)
        self.assertEqual(r.out, b"")
        return next(line for line in r.log_messages() if line.startswith("panic: "))

    def test_edit_cycle_moves_items_by_schedule(self):
        self.write("todo.yaml", TARGET, mode=0o640)
        vim = self.editor("append(files[0], %r)" % ADDED)
        r = self.edit("-f", "todo.yaml")
        self.assertEqual((r.status, r.err), (0, b""))
        self.assertRegex(self.read("todo.yaml"), WRITTEN_BACK)
        self.assertEqual(mode_of(self.path("todo.yaml")), 0o640)
        self.assertEqual(r.out, b"- keep\n- with a stamp\n- todo: now\n  schedule: \"0\"\n"
                                b"- todo: came due\n  schedule: \"0\"\n\n")
        [run] = self.runs()
        editdir = run["cwd"]
        self.assertEqual(os.path.dirname(editdir), self.tmp)
        self.assertRegex(os.path.basename(editdir), r"^edit-lorvex-\d+$")
        self.assertEqual(mode_of(editdir), 0o700)
        self.assertEqual(run["argv"], [vim, "-p", editdir + "/todo.yaml"])
        # The copy held the todo list alone, without timestamps, and stays.
        self.assertEqual(run["copies"], ["- keep\n- with a stamp\n"])
        with open(os.path.join(editdir, "todo.yaml")) as f:
            self.assertEqual(f.read(), "- keep\n- with a stamp\n" + ADDED)

    def test_directory_targets_open_root_first_and_are_all_written(self):
        self.write("d/b.yaml", "todo: [b]\n")
        self.write("d/root.yaml", "todo: [r]\n")
        self.write("d/a.yaml", "todo: [a]\n")
        self.editor("for p in files: append(p, '- edited\\n')")
        r = self.edit("-f", "d")
        self.assertEqual(r.status, 0, r.err)
        [run] = self.runs()
        self.assertEqual(run["argv"][1:], ["-p"] + [os.path.join(run["cwd"], n) for n in
                                                    ("root.yaml", "a.yaml", "b.yaml")])
        for name in ("a", "b", "r"):
            path = "d/root.yaml" if name == "r" else "d/%s.yaml" % name
            self.assertEqual(self.read(path),
                             "todo:\n- %s\n- edited\nscheduled: []\ndone: []\n" % name)

    def test_says_which_items_it_sends_back_to_scheduled(self):
        # Recurring items that had come due; the edit changes the schedule
        # of one and adds another item with a schedule.
        self.write("todo.yaml", "todo:\n- todo: pay rent\n  schedule: 0 9 1 * *\n"
                                "- todo: water the plants\n  schedule: 72h\n"
                                "- todo: backup\n  schedule: 24h\n- plain\n")
        self.editor("put(files[0], open(files[0]).read().replace('24h', '48h') + "
                    "'- todo: new\\n  schedule: 99h\\n')")
        before = time.time()
        r = self.edit()
        after = time.time()
        self.assertEqual(r.status, 0, r.err)
        written = self.read("todo.yaml")
        self.assertEqual(list_sections(written)["scheduled"],
                         ["new", "backup", "water the plants", "pay rent"])
        stamps = {calendar.timegm(time.strptime(s, "%a %b %d %H:%M:%S UTC %Y"))
                  for s in re.findall(r"ts: (.*)", written)}
        self.assertEqual(len(stamps), 1, written)
        [stamp] = stamps
        self.assertTrue(int(before) <= stamp <= after)

        def comes_back(seconds):
            t = time.gmtime(seconds)
            year = " %d" % t.tm_year if t.tm_year != time.gmtime().tm_year else ""
            return "%s %d %s%s %s" % (time.strftime("%a", t), t.tm_mday, time.strftime("%b", t),
                                      year, time.strftime("%H:%M", t))
        # The next 09:00 of a first of a month.
        t = time.gmtime(stamp)
        year, month = t.tm_year, t.tm_mon
        if calendar.timegm((year, month, 1, 9, 0, 0)) <= stamp:
            year, month = (year + 1, 1) if month == 12 else (year, month + 1)
        advice = (": to finish it with a record in done, use lorvex-done; to keep it in todo, "
                  "delete its schedule")
        self.assertEqual(r.log_messages(), [
            '"water the plants" goes back to scheduled and comes back ' +
            comes_back(stamp + 72 * 3600) + advice,
            '"pay rent" goes back to scheduled and comes back ' +
            comes_back(calendar.timegm((year, month, 1, 9, 0, 0))) + advice,
        ])

    def test_missing_target_and_dash_are_created(self):
        self.editor("put(files[0], '- new\\n')")
        for target in ("new.yaml", "-"):
            with self.subTest(target=target):
                r = self.edit("-f", target)
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(self.runs()[-1]["copies"], ["[]\n"])
                self.assertEqual(os.path.basename(self.runs()[-1]["argv"][2]), target)
                self.assertEqual(self.read(target), "todo:\n- new\nscheduled: []\ndone: []\n")
                self.assertEqual(mode_of(self.path(target)), 0o666 & ~process_umask())

    def test_broken_copy_sends_user_back_to_editor(self):
        self.write("todo.yaml", "todo: [a]\n")
        self.editor("put(files[0], %r if n == 1 else '- fixed\\n')" % BROKEN)
        r = self.edit("-f", "todo.yaml", stdin=b"\n")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages(), [BROKEN_ERROR + ", press <Enter> to resume editing"])
        self.assertEqual(len(self.runs()), 2)
        self.assertEqual(self.read("todo.yaml"), "todo:\n- fixed\nscheduled: []\ndone: []\n")

    def test_passed_copy_is_not_validated_again(self):
        self.write("d/a.yaml", "todo: [a]\n")
        self.write("d/b.yaml", "todo: [b]\n")
        # Run 1 breaks b; run 2 fixes b but breaks a, which already passed:
        # the write-back then meets the broken a and writes nothing.
        self.editor("put(files[1], %r) if n == 1 else (put(files[0], %r), put(files[1], '- b\\n'))"
                    % (BROKEN, BROKEN))
        r = self.edit("-f", "d", stdin=b"\n")
        self.assertEqual(r.status, 2)
        # With several copies, the prompt names the one that failed.
        self.assertEqual(r.log_messages()[:2], ["b.yaml: " + BROKEN_ERROR +
                                                ", press <Enter> to resume editing",
                                                "panic: " + BROKEN_ERROR])
        self.assertEqual(len(self.runs()), 2)
        self.assertEqual(self.read("d/a.yaml"), "todo: [a]\n")
        self.assertEqual(self.read("d/b.yaml"), "todo: [b]\n")

    def test_end_of_input_at_prompt_writes_nothing(self):
        self.write("todo.yaml", "todo: [a]\n")
        self.editor("put(files[0], %r)" % BROKEN)
        r = self.edit("-f", "todo.yaml")
        self.assertEqual(r.status, 2)
        self.assertEqual(r.log_messages()[:2], [BROKEN_ERROR + ", press <Enter> to resume editing",
                                                "panic: EOF"])
        self.assertEqual(len(self.runs()), 1)
        self.assertEqual(self.read("todo.yaml"), "todo: [a]\n")

    def test_failing_editor_abandons_edits(self):
        cases = [
            ("sys.exit(3)", "bad exit code on vim: 3, state: exit status 3"),
            ("os.kill(os.getpid(), signal.SIGKILL)",
             "bad exit code on vim: -1, state: signal: killed"),
            ("os.kill(os.getpid(), signal.SIGTERM)",
             "bad exit code on vim: -1, state: signal: terminated"),
            ("resource.setrlimit(resource.RLIMIT_CORE, (0, 0)); os.abort()",
             "bad exit code on vim: -1, state: signal: aborted"),
        ]
        self.write("todo.yaml", "todo: [a]\n")
        for body, message in cases:
            with self.subTest(message=message):
                self.editor("put(files[0], '- edited\\n')\n" + body)
                r = self.edit("-f", "todo.yaml")
                self.assertEqual(self.panic_line(r), "panic: " + message)
                self.assertEqual(self.read("todo.yaml"), "todo: [a]\n")

    def test_editor_lookup(self):
        empty, vidir = self.path("empty"), self.path("vi-only")
        for d in (empty, vidir, self.path("relbin")):
            os.mkdir(d)
        vim = self.editor(name="vim")
        self.editor(name="vim", directory=self.dir)
        self.editor(name="vim", directory=self.path("relbin"))
        vi = self.editor(name="vi", directory=vidir)
        not_found = 'panic: exec: "vi": executable file not found in $PATH'
        cases = [
            (empty, not_found),
            ("", not_found),
            # Empty and relative entries are never searched.
            (":.:relbin:" + empty, not_found),
            ("relbin:" + vidir, vi),
            (vidir + ":" + self.bin, vim),
        ]
        self.write("todo.yaml", "todo: [a]\n")
        for path, expected in cases:
            with self.subTest(PATH=path):
                if os.path.exists(self.log):
                    os.remove(self.log)
                r = self.run_lorvex("-e", "-f", "todo.yaml", env={"PATH": path})
                if expected == not_found:
                    self.assertEqual(self.panic_line(r), not_found)
                    self.assertEqual(self.runs(), [])
                else:
                    self.assertEqual(r.status, 0, r.err)
                    self.assertEqual(self.runs()[0]["argv"][0], expected)

    def test_dry_run_keeps_targets_and_copies(self):
        self.write("todo.yaml", "todo: [a]\n")
        self.editor("put(files[0], '- changed\\n')")
        r = self.edit("-f", "todo.yaml", "-dry")
        self.assertEqual((r.status, r.err, r.out), (0, b"", b"- a\n\n"))
        self.assertEqual(self.read("todo.yaml"), "todo: [a]\n")
        with open(os.path.join(self.runs()[0]["cwd"], "todo.yaml")) as f:
            self.assertEqual(f.read(), "- changed\n")

    def test_real_vim_edits_every_copy(self):
        real = "/usr/bin/vim"
        if not os.access(real, os.X_OK):
            self.skipTest("no vim on this machine")
        wrapper = os.path.join(self.bin, "vim")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s -N -u NONE -i NONE -n -es \"$@\" "
                    "-c \"tabdo call append(line('\\$'), '- added by vim')\" -c wqa\n" % real)
        os.chmod(wrapper, 0o755)
        self.write("d/root.yaml", "todo: [r]\n")
        self.write("d/other.yaml", "todo: [o]\n")
        proc = subprocess.run([EDIT_BIN, "-e", "-f", "d"], cwd=self.dir, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b"- r\n- added by vim\n- o\n\n")
        for name in ("root", "other"):
            self.assertEqual(self.read("d/%s.yaml" % name), "todo:\n- %s\n- added by vim\n"
                             "scheduled: []\ndone: []\n" % name[0])


    def test_relative_temporary_directory(self):
        # The editor starts in the editing directory; the paths it is given
        # must name the copies from there (the stand-in editor opens them).
        self.write("d/a.yaml", "todo: [a]\n")
        self.write("d/b.yaml", "todo: [b]\n")
        self.editor("for p in files: append(p, '- edited\\n')")
        for i, tmpdir in enumerate(("rel", "rel/", "./rel/sub")):
            with self.subTest(TMPDIR=tmpdir):
                os.makedirs(self.path(tmpdir), exist_ok=True)
                r = self.run_lorvex("-e", "-f", "d", env={"TMPDIR": tmpdir})
                self.assertEqual(r.status, 0, r.err)
                run = self.runs()[-1]
                self.assertEqual(os.path.dirname(run["cwd"]), os.path.realpath(self.path(tmpdir)))
                self.assertEqual(run["copies"], ["- %s\n" % n + "- edited\n" * i for n in "ab"])
                for arg, name in zip(run["argv"][2:], ("a.yaml", "b.yaml")):
                    self.assertEqual(os.path.realpath(os.path.join(run["cwd"], arg)),
                                     os.path.join(run["cwd"], name))
        self.assertEqual(self.read("d/a.yaml"),
                         "todo:\n- a\n- edited\n- edited\n- edited\nscheduled: []\ndone: []\n")

    def test_target_changed_while_the_editor_is_open(self):
        # The stand-in editor changes the target itself, as another run would
        # meanwhile.
        changed = ("todo: [keep, gone, added]\nscheduled:\n- todo: new later\n"
                   "  schedule: 2999-01-01\n  ts: Sat Mar  5 09:07:03 UTC 2022\n"
                   "done: [finished meanwhile]\n")
        cases = [
            # (target as first read or None, what the editor writes to its
            # copy, the target as changed meanwhile, the target afterwards,
            # the log line)
            ("todo: [keep, gone]\n", "- keep\n- mine\n", changed,
             "todo:\n- keep\n- mine\n- added\nscheduled:\n- todo: new later\n"
             "  schedule: \"2999-01-01\"\n  ts: Sat Mar  5 09:07:03 UTC 2022\n"
             "done:\n- todo: finished meanwhile\n  ts: ",
             "t.yaml was changed while it was edited: kept 3 items from the other run, 0 conflicts"),
            # Only the other lists changed.
            ("todo: [keep]\n", "- mine\n", "todo: [keep]\ndone: [finished]\n",
             "todo:\n- mine\nscheduled: []\ndone:\n- todo: finished\n  ts: ",
             "t.yaml was changed while it was edited: kept 1 item from the other run, 0 conflicts"),
            # Missing when the copy was made, created meanwhile.
            (None, "- mine\n", "todo: [other, more]\n",
             "todo:\n- mine\n- other\n- more\nscheduled: []\ndone: []\n",
             "t.yaml was changed while it was edited: kept 2 items from the other run, 0 conflicts"),
        ]
        for first, copy, meanwhile, after, log in cases:
            with self.subTest(first=first, meanwhile=meanwhile):
                if os.path.exists(self.path("t.yaml")):
                    os.remove(self.path("t.yaml"))
                if first is not None:
                    self.write("t.yaml", first)
                self.editor("put(files[0], %r)\nput(%r, %r)" % (copy, self.path("t.yaml"),
                                                                meanwhile))
                r = self.edit("-f", "t.yaml")
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(r.log_messages(), [log])
                self.assertTrue(self.read("t.yaml").startswith(after), self.read("t.yaml"))

    def test_target_that_no_longer_reads_after_the_editor_stops_the_write_back(self):
        self.write("d/a.yaml", "todo: [a]\n")
        self.write("d/b.yaml", "todo: [b]\n")
        self.write("d/c.yaml", "todo: [c]\n")
        self.editor("for p in files: append(p, '- edited\\n')\nput(%r, %r)"
                    % (self.path("d/b.yaml"), MALFORMED_TARGET))
        r = self.edit("-f", "d")
        editdir = self.runs()[0]["cwd"]
        self.assertEqual(self.panic_line(r),
                         "panic: d/b.yaml was changed while it was edited and no longer reads: "
                         "yaml: line 1: did not find expected ',' or ']'; the edits are kept in "
                         + editdir)
        # The earlier target is written, this one and the later ones are not.
        self.assertEqual(self.read("d/a.yaml"), "todo:\n- a\n- edited\nscheduled: []\ndone: []\n")
        self.assertEqual(self.read("d/b.yaml"), MALFORMED_TARGET)
        self.assertEqual(self.read("d/c.yaml"), "todo: [c]\n")
        for name in ("b", "c"):
            with open(os.path.join(editdir, name + ".yaml")) as f:
                self.assertEqual(f.read(), "- %s\n- edited\n" % name)


if __name__ == "__main__":
    unittest.main()

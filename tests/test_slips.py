"""Nothing a user writes is dropped without a word: the log lines for ignored
keys, arguments and schedules, the copies kept of what a rewrite drops, the
entries of a directory that are no lists, and the lines of the failure
report that say how to mend a slip."""

import glob
import os
import re
import shutil
import signal
import subprocess
import time
import unittest

from harness import BIN, EditorTest, LorvexTest, start_lorvex

KEEP = "and is ignored: its value is not kept when the file is rewritten"
NEVER_DUE = ("can never come due; a schedule is a duration in h, m and s (90m, 72h), a date "
             "(2024-01-02, or 2024-01-02T07 for 07:00), seconds since 1970, or a cron "
             "expression (0 9 * * 1-5)")
QUOTE_IT = ' (a text that ends in ":" or holds ": " reads as a key: put it in quotes)'

SLIPPED = """todos:
- lost
todo:
- todo: read
  tag: reading
  detials: chapter on civil time
- inbox: sort the mail
- buy milk:
scheduled:
- todo: came due
  schedule: "0"
  ts: 5
"""


class IgnoredKeysTest(LorvexTest):
    def test_display_names_each_key_once_and_a_rewrite_keeps_the_former_content(self):
        self.write("l.yaml", SLIPPED)
        r = self.run_lorvex("-f", "l.yaml")
        self.assertEqual(r.status, 0, r.err)
        # The two items whose text is gone show as one, having the same text.
        self.assertEqual(r.out, b'- read\n- ""\n- todo: came due\n  schedule: "0"\n\n')
        [kept] = glob.glob(self.path(".lorvex-backup-*.yaml"))
        self.assertEqual(r.log_messages(), [
            'l.yaml line 1: the key "todos" names no field ' + KEEP,
            'l.yaml line 5: the key "tag" names no field ' + KEEP,
            'l.yaml line 6: the key "detials" names no field ' + KEEP,
            'l.yaml line 7: the key "inbox" names no field ' + KEEP,
            'l.yaml line 8: the key "buy milk" names no field ' + KEEP + QUOTE_IT,
            "keeping the former content of l.yaml in " + kept +
            ": the keys that name no field are not written back",
            "refreshing l.yaml",
        ])
        with open(kept) as f:
            self.assertEqual(f.read(), SLIPPED)
        self.assertEqual(oct(os.stat(kept).st_mode & 0o777), "0o600")
        # The list is written as ever, without the keys.
        self.assertEqual(self.read("l.yaml"),
                         'todo:\n- read\n- ""\n- ""\n- todo: came due\n  schedule: "0"\n'
                         "scheduled: []\ndone: []\n")

    def test_a_read_without_rewrite_keeps_no_copy(self):
        self.write("l.yaml", "todo: [a]\nnotes: call mum\n")
        for args in ((), ("-dry",)):
            r = self.run_lorvex("-f", "l.yaml", *args)
            self.assertEqual((r.status, r.out), (0, b"- a\n\n"))
            self.assertEqual(r.log_messages(),
                             ['l.yaml line 2: the key "notes" names no field ' + KEEP])
        self.assertEqual(glob.glob(self.path(".lorvex-backup-*")), [])
        self.assertEqual(self.read("l.yaml"), "todo: [a]\nnotes: call mum\n")

    def test_a_misspelt_top_key_is_named_and_kept_by_a_merge(self):
        self.write("l.yaml", "todos:\n- buy bread\n")
        self.write("other.yaml", "todo: [from other]\nextra: 1\n")
        r = self.run_lorvex("-f", "l.yaml", "-g", "other.yaml")
        self.assertEqual(r.status, 0, r.err)
        [kept] = glob.glob(self.path(".lorvex-backup-*.yaml"))
        self.assertEqual(r.log_messages(), [
            'l.yaml line 1: the key "todos" names no field ' + KEEP,
            'other.yaml line 2: the key "extra" names no field ' + KEEP,
            "keeping the former content of l.yaml in " + kept +
            ": the keys that name no field are not written back",
        ])
        with open(kept) as f:
            self.assertEqual(f.read(), "todos:\n- buy bread\n")
        self.assertEqual(self.read("l.yaml"), "todo:\n- from other\nscheduled: []\ndone: []\n")


class IgnoredArgumentsTest(LorvexTest):
    def test_words_after_the_options_are_named(self):
        self.write("todo.yaml", "todo: [a]\n")
        cases = [
            (("add", "buy", "bread"), "ignoring add buy bread"),
            (("-root", "todo", "--", "-e"), "ignoring -e"),
            (("extra", "-e"), "ignoring extra -e"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                r = self.run_lorvex(*args)
                self.assertEqual((r.status, r.out), (0, b"- a\n\n"))
                self.assertEqual(r.log_messages(), [
                    words + ": lorvex has no subcommands and reads nothing after its options "
                    "(-e adds and edits items); to add an item: lorvex-add buy bread"])
        self.assertEqual(self.run_lorvex().err, b"")


class UnusableScheduleTest(LorvexTest):
    def test_logged_once_per_item_when_read_from_scheduled(self):
        self.write("l.yaml", "scheduled:\n- todo: water the plants\n  schedule: 1d\n  ts: 5\n"
                             "- todo: fine\n  schedule: 2999-01-01\n  ts: 5\n"
                             "- todo: bad cron\n  schedule: 0 9 * * 7\n  ts: 5\n")
        r = self.run_lorvex("-f", "l.yaml", "-root", "scheduled")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages(), [
            'l.yaml: the schedule "1d" of "water the plants" ' + NEVER_DUE +
            '; did you mean "24h"?',
            'l.yaml: the schedule "0 9 * * 7" of "bad cron" ' + NEVER_DUE,
        ])


class DirectoryEntriesTest(LorvexTest):
    def test_what_other_programs_leave_is_no_list(self):
        self.write("d/home.yaml", "todo: [fix the tap]\n")
        self.write("d/.home.yaml.swp", b"b0VIM 9.0\x00\x00")
        self.write("d/.stignore", "*.tmp\n")
        self.write("d/home.yaml~", "todo: [fix the tap, old wording]\n")
        r = self.run_lorvex("-f", "d")
        self.assertEqual((r.status, r.out, r.err), (0, b"- fix the tap\n\n", b""))

    def test_another_entry_that_is_no_list_still_fails_naming_it(self):
        self.write("d/home.yaml", "todo: [a]\n")
        self.write("d/README.txt", "my lists\n")
        r = self.run_lorvex("-f", "d")
        self.assertEqual(r.status, 2)
        self.assertEqual(r.err.decode().splitlines()[-2:], ["    parsing d/README.txt",
                                                            "    display of d"])


class FailureAdviceTest(LorvexTest):
    def report(self, r):
        self.assertEqual((r.status, r.out), (2, b""))
        return r.err.decode().splitlines()

    def test_no_list_at_the_default_path(self):
        lines = self.report(self.run_lorvex())
        self.assertEqual(lines, [
            "panic: open ./todo.yaml: no such file or directory",
            "  there is no list at %s yet: start it with lorvex -e or lorvex-add buy milk, or "
            "name yours with -f or in LORVEX_FILE (export LORVEX_FILE=~/todo.yaml)"
            % os.path.join(os.path.realpath(self.dir), "todo.yaml"),
            "    reading ./todo.yaml",
            "    display of ./todo.yaml",
        ])
        # A list in a directory that does not exist cannot be started.
        self.assertEqual(len(self.report(self.run_lorvex("-f", "nodir/none.yaml"))), 3)

    def test_lorvex_file_set_but_empty(self):
        self.assertEqual(self.report(self.run_lorvex(env={"LORVEX_FILE": ""}))[:2], [
            "panic: open : no such file or directory",
            "  LORVEX_FILE is set but empty: set it to your list file or directory "
            "(export LORVEX_FILE=~/todo.yaml), or unset it",
        ])

    def test_slips_in_a_list(self):
        cases = [
            ("todo:\n- todo: call the bank\n\tdetails: ask about the fee\n", [
                "panic: yaml: line 3: found a tab character that violates indentation",
                "  line 3 is indented with a tab: YAML indents with spaces only"]),
            ("todo:\n- todo: fix the tap\n  tags: [home, plumbing]\n", [
                "panic: yaml: unmarshal errors:",
                "  line 3: cannot unmarshal !!seq into a text",
                "  tags are one text: write several as home,plumbing"]),
        ]
        for content, want in cases:
            with self.subTest(content=content):
                self.write("l.yaml", content)
                lines = self.report(self.run_lorvex("-f", "l.yaml"))
                self.assertEqual(lines, want + ["    parsing l.yaml", "    display of l.yaml"])


# A stand-in editor: logs each run's working directory, then runs the body
# with `n` (the number of this run, from 1) and `files` (the paths after -p
# and the line to open at).
EDITOR = """#!{python}
import json, os, sys
files = [a for a in sys.argv[2:] if not a.startswith("+")]
def put(path, text):
    with open(path, "w") as f:
        f.write(text)
with open({log!r}, "a") as f:
    f.write(json.dumps(os.getcwd()) + "\\n")
with open({log!r}) as f:
    n = sum(1 for _ in f)
{body}
"""

PROMPT = ", press <Enter> to resume editing"


class EditSlipsTest(EditorTest):
    EDITOR_SCRIPT = EDITOR

    def test_an_unknown_key_in_the_copy_sends_the_user_back(self):
        self.write("todo.yaml", "todo: [a]\n")
        self.editor("put(files[0], '- todo: read\\n  tag: reading\\n- buy milk:\\n' if n == 1 "
                    "else '- todo: read\\n  tags: reading\\n')")
        r = self.run_lorvex("-e", stdin=b"\n")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages(), [
            'line 2: the key "tag" names no field',
            '  line 3: the key "buy milk" names no field' + QUOTE_IT,
            "  an item's keys are todo, details, schedule, tags, subtasks and ts" + PROMPT,
        ])
        self.assertEqual(self.read("todo.yaml"),
                         "todo:\n- todo: read\n  tags: reading\nscheduled: []\ndone: []\n")

    def test_the_write_back_keeps_what_it_drops_of_the_target(self):
        self.write("todo.yaml", "todo: [a]\nnotes: call mum\n")
        self.editor("put(files[0], '- a\\n- b\\n')")
        r = self.run_lorvex("-e")
        self.assertEqual((r.status, r.out), (0, b"- a\n- b\n\n"))
        [kept] = glob.glob(self.path(".lorvex-backup-*.yaml"))
        self.assertEqual(r.log_messages(), [
            './todo.yaml line 2: the key "notes" names no field ' + KEEP,
            "keeping the former content of ./todo.yaml in " + kept +
            ": the keys that name no field are not written back"])
        with open(kept) as f:
            self.assertEqual(f.read(), "todo: [a]\nnotes: call mum\n")
        self.assertEqual(self.read("todo.yaml"), "todo:\n- a\n- b\nscheduled: []\ndone: []\n")

    def test_the_quick_start_typed_under_the_empty_list(self):
        typed = ("- buy milk\n- todo: call the bank\n  details: ask about the fee\n  tags: home\n"
                 "- todo: water the plants\n  schedule: 72h\n")
        self.editor("open(files[0], 'a').write(%r) if n == 1 else put(files[0], %r)"
                    % (typed, typed))
        r = self.run_lorvex("-e", "-f", "new.yaml", stdin=b"\n")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages()[0],
                         "yaml: line 2: did not find expected <document start>")
        self.assertEqual(r.log_messages()[1],
                         '  the first line "[]" is the empty list the copy began as: delete that '
                         "line and keep the items below it" + PROMPT)
        self.assertEqual(r.out, b"- buy milk\n- todo: call the bank\n  details: ask about the fee"
                                b"\n  tags: home\n\n")
        self.assertIn("scheduled:\n- todo: water the plants\n  schedule: 72h\n  ts: ",
                      self.read("new.yaml"))

    def test_a_target_that_cannot_be_written_back_fails_before_the_editor(self):
        self.editor("put(files[0], '- typed\\n')")
        cases = [("nodir/todo.yaml", "panic: open nodir/todo.yaml: no such file or directory")]
        if os.geteuid() != 0:
            # A list the user may not write, in a directory they may.
            self.write("ro.yaml", "todo: [a]\n", mode=0o444)
            cases.append(("ro.yaml", "panic: open ro.yaml: permission denied"))
            self.write("rodir/keep", "")
            os.chmod(self.path("rodir"), 0o555)
            self.addCleanup(os.chmod, self.path("rodir"), 0o755)
            cases.append(("rodir/new.yaml", "panic: open rodir/new.yaml: permission denied"))
        for target, first in cases:
            with self.subTest(target=target):
                r = self.run_lorvex("-e", "-f", target)
                self.assertEqual((r.status, r.out), (2, b""))
                self.assertEqual(r.err.decode().splitlines()[:2], [
                    first, "  the edit could not write it back: nothing was opened in the editor"])
        self.assertEqual(self.runs(), [])
        # A dry run writes nothing back, and so needs no write access: the
        # editor runs, and the display after it fails to read.
        r = self.run_lorvex("-e", "-dry", "-f", "nodir/todo.yaml")
        self.assertEqual(r.err.decode().splitlines()[-1], "    display of nodir/todo.yaml")
        self.assertEqual(len(self.runs()), 1)

    def test_every_end_without_write_back_says_where_the_copies_are(self):
        self.write("todo.yaml", "todo: [a]\n")
        cases = [
            ("put(files[0], '- [broken\\n')", b"", "panic: EOF"),
            ("put(files[0], '- typed\\n'); sys.exit(3)", b"",
             "panic: bad exit code on vim: 3, state: exit status 3"),
            ("put(files[0], '- [broken\\n') if n == 1 else sys.exit(1)", b"\n",
             "panic: bad exit code on vim: 1, state: exit status 1"),
        ]
        for body, stdin, first in cases:
            with self.subTest(body=body):
                self.editor(body)
                r = self.run_lorvex("-e", stdin=stdin)
                self.assertEqual(r.status, 2)
                lines = r.err.decode().splitlines()
                panic = next(i for i, l in enumerate(lines) if l.startswith("panic: "))
                self.assertEqual(lines[panic:panic + 2], [
                    first, "  the edited copies are kept in " + self.runs()[-1]])
                self.assertEqual(self.read("todo.yaml"), "todo: [a]\n")

    def test_ctrl_c_at_the_prompt_says_where_the_copies_are(self):
        self.write("todo.yaml", "todo: [a]\n")
        self.editor("put(files[0], '- [broken\\n')")
        started = start_lorvex(self, "-e", stdin=subprocess.PIPE)
        proc = started.proc
        line = proc.stderr.readline().decode()
        self.assertTrue(line.endswith(PROMPT + "\n"), line)
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, -signal.SIGINT)
        self.assertEqual(err.decode(), "\nthe edited copies are kept in %s\n" % self.runs()[0])
        self.assertEqual(self.read("todo.yaml"), "todo: [a]\n")

    def test_an_item_that_came_back_is_scheduled_again_at_the_next_edit(self):
        # As the README tells the life of an item: back in todo after its
        # schedule came due, then under scheduled again, with a new timestamp.
        self.write("todo.yaml", "scheduled:\n- todo: water the plants\n  schedule: 72h\n"
                                "  ts: Sat Mar  5 09:07:03 UTC 2022\n")
        self.assertEqual(self.run_lorvex().out,
                         b"- todo: water the plants\n  schedule: 72h\n\n")
        self.assertEqual(self.read("todo.yaml"), "todo:\n- todo: water the plants\n"
                         "  schedule: 72h\nscheduled: []\ndone: []\n")
        self.editor("pass")
        r = self.run_lorvex("-e")
        self.assertEqual((r.status, r.out), (0, b"[]\n\n"))
        self.assertRegex(self.read("todo.yaml"), r"^todo: \[\]\nscheduled:\n- todo: water the "
                         r"plants\n  schedule: 72h\n  ts: \w{3} \w{3} [ \d]\d [\d:]{8} UTC "
                         r"(?!2022)\d{4}\ndone: \[\]\n$")

    def test_an_unusable_schedule_already_in_scheduled_is_named_not_refused(self):
        # As an earlier lorvex wrote it: the copy holds the todo list only.
        before = "todo: [a]\nscheduled:\n- todo: water the plants\n  schedule: 1d\n  ts: 5\n"
        self.write("todo.yaml", before)
        self.editor("pass")
        r = self.run_lorvex("-e", "-root", "scheduled")
        self.assertEqual(r.status, 0, r.err)
        # Once, though the display reads it again.
        self.assertEqual(r.log_messages(),
                         ['./todo.yaml: the schedule "1d" of "water the plants" ' + NEVER_DUE +
                          '; did you mean "24h"?'])
        self.assertIn("scheduled:\n- todo: water the plants\n  schedule: 1d\n  ts: ",
                      self.read("todo.yaml"))

    def test_no_terminal_fails_before_the_editor_starts(self):
        self.write("todo.yaml", "todo: [a]\n")
        self.editor("put(files[0], '- typed\\n')")
        r = self.run_lorvex("-e", env={"LORVEX_TEST_NO_TERMINAL": None})
        self.assertEqual((r.status, r.out), (2, b""))
        self.assertEqual(r.err.decode().splitlines()[0],
                         "panic: -e needs a terminal: standard input and output must be the "
                         "terminal the editor runs in")
        self.assertEqual(self.runs(), [])
        self.assertEqual(os.listdir(self.tmp), [])

    def test_the_product_keeps_its_terminal_check_whatever_the_environment(self):
        # Only the test build lets the variable turn the check off.
        self.write("todo.yaml", "todo: [a]\n")
        self.editor("put(files[0], '- typed\\n')")
        proc = subprocess.run([BIN, "-e"], cwd=self.dir, env=self.env, input=b"",
                              capture_output=True, timeout=30)
        self.assertEqual((proc.returncode, proc.stdout), (2, b""))
        self.assertEqual(proc.stderr.decode().splitlines()[0],
                         "panic: -e needs a terminal: standard input and output must be the "
                         "terminal the editor runs in")
        self.assertEqual((self.runs(), self.read("todo.yaml")), ([], "todo: [a]\n"))


README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "README.md")


def readme_section(title):
    """The text of the README's section `title`, up to the next heading."""
    with open(README) as f:
        text = f.read()
    start = text.index("\n## %s\n" % title)
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def code_blocks(section, kind):
    return re.findall(r"```%s\n(.*?)```" % kind, section, re.S)


class FirstDayTest(LorvexTest):
    """The README's first list, typed into a terminal as a newcomer types
    it: each command of the section, and what it prints."""

    socket = None

    def tearDown(self):
        if self.socket:
            self.tmux("kill-server")
        super().tearDown()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args),
                              capture_output=True, env=self.shell_env, cwd="/", timeout=30)

    def wait_until(self, what, check, timeout=30):
        deadline = time.monotonic() + timeout
        while not check():
            if time.monotonic() > deadline:
                screen = self.tmux("capture-pane", "-p").stdout.decode()
                self.fail("waited in vain for %s; the screen:\n%s" % (what, screen))
            time.sleep(0.05)

    def screen_shows(self, text):
        return text in self.tmux("capture-pane", "-p").stdout.decode()

    def expected(self, lines):
        """A pattern of what the README shows a command print: log lines
        with any date and time, the home directory as the test's, and any
        day and time after "comes due"."""
        pattern = ""
        for line in lines:
            line = re.escape(line).replace(re.escape("/home/you"), re.escape(self.dir))
            line = re.sub(r"^\d{4}/\d\d/\d\d\\ \d\d:\d\d:\d\d",
                          r"\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d", line)
            line = re.sub(r"comes\\ due\\ .*$", r"comes due \\w{3} \\d+ \\w{3} \\d\\d:\\d\\d",
                          line)
            pattern += line + "\n"
        return pattern

    def test_the_readme_first_day_in_a_terminal(self):
        tmux = shutil.which("tmux")
        if not tmux:
            self.skip_missing("tmux (scripts/setup.sh installs it)")
        section = readme_section("Your first list")
        [commands] = code_blocks(section, "sh")
        consoles = code_blocks(section, "console")
        # The programs are on PATH, as the section before says to make it.
        bin_dir = self.path("bin")
        os.mkdir(bin_dir)
        build = os.path.dirname(BIN)
        for name in ("lorvex", "lorvex-add", "lorvex-done"):
            os.symlink(BIN if name == "lorvex" else os.path.join(build, name),
                       os.path.join(bin_dir, name))
        self.shell_env = {"HOME": self.dir, "PATH": bin_dir + ":/usr/bin:/bin",
                          "TERM": "xterm", "TZ": "UTC", "TMPDIR": self.tmp}
        self.socket = self.path("tmux.socket")
        self.assertEqual(self.tmux("new-session", "-d", "-c", self.dir, "-x", "200", "-y", "40",
                                   "bash --norc --noprofile -i").returncode, 0)
        for line in commands.splitlines():
            self.tmux("send-keys", "-l", "--", line)
            self.tmux("send-keys", "Enter")
        n = 0
        for console in consoles:
            # Each "$ " line is typed; the lines up to the next one are what it prints.
            steps = re.split(r"(?m)^\$ ", console)[1:]
            for step in steps:
                command, _, printed = step.partition("\n")
                n += 1
                status = self.path("status%d" % n)
                self.tmux("send-keys", "-l", "--",
                          "%s > shown%d 2>&1; echo $? > %s" % (command, n, status))
                self.tmux("send-keys", "Enter")
                self.wait_until(command, lambda: os.path.exists(status))
                time.sleep(0.1)
                self.assertEqual(self.read("status%d" % n), "0\n", command)
                self.assertRegex(self.read("shown%d" % n),
                                 "^" + self.expected(printed.splitlines()) + "$", command)
        self.assertEqual(n, 5)
        self.assertRegex(self.read("todo.yaml"),
                         r"^todo:\n- todo: call the bank\n  details: ask about the fee\n"
                         r"  tags: home\nscheduled:\n- todo: water the plants\n  schedule: 72h\n"
                         r"  ts: .* UTC 2\d\d\d\ndone:\n- todo: buy milk\n  ts: .* UTC 2\d\d\d\n$")


if __name__ == "__main__":
    unittest.main()

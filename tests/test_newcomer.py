"""A newcomer's first week: the slips the edit catches while the copy is still
open (on a terminal, as a user runs it), the prompt, the words the display
and the failure report say, and the permission bits of new lists."""

import datetime
import os
import shutil
import subprocess
import termios
import threading
import unittest

from harness import BIN, EditorTest, LorvexTest, Result, mode_of, needs
from test_reliability import MOUNT_PREFIX

PROMPT = ", press <Enter> to resume editing"
FORMS = ("a schedule is a duration in h, m and s (90m, 72h), a date (2024-01-02, or "
         "2024-01-02T07 for 07:00), seconds since 1970, or a cron expression (0 9 * * 1-5)")
QUOTE_IT = ' (a text that ends in ":" or holds ": " reads as a key: put it in quotes)'
KEYS = "  an item's keys are todo, details, schedule, tags, subtasks and ts"

# The stand-in editor: logs its arguments after argument zero, the bytes
# waiting on its terminal and the permission bits of each copy, then runs the
# test's body with `n` (the number of this run, from 1) and `files` (the
# copies).
EDITOR = """#!{python}
import fcntl, json, os, struct, sys, termios
args = sys.argv[1:]
files = [a for a in args if not a.startswith(("-", "+"))]
def put(path, text):
    with open(path, "w") as f:
        f.write(text)
pending = struct.unpack("i", fcntl.ioctl(0, termios.FIONREAD, b"\\0\\0\\0\\0"))[0]
with open({log!r}, "a") as f:
    f.write(json.dumps({{"args": args, "pending": pending,
                         "modes": [os.stat(p).st_mode & 0o777 for p in files]}}) + "\\n")
with open({log!r}) as f:
    n = sum(1 for _ in f)
{body}
"""


class TerminalTest(EditorTest):
    """Runs lorvex with its standard input and output on a pseudo-terminal,
    as -e needs them, and answers each prompt."""

    EDITOR_SCRIPT = EDITOR

    def setUp(self):
        super().setUp()
        self.env.pop("LORVEX_TEST_NO_TERMINAL", None)

    def on_terminal(self, *args, answers=(b"\n",), ahead=b"", umask=None):
        """Runs lorvex on a terminal of its own; `ahead` is typed before it
        starts, each of `answers` once a prompt shows (Ctrl-D when they run
        out). Standard error is a pipe, standard output the terminal."""
        master, slave = os.openpty()
        attrs = termios.tcgetattr(slave)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        if ahead:
            os.write(master, ahead)
        proc = subprocess.Popen(
            [BIN] + list(args), stdin=slave, stdout=slave, stderr=subprocess.PIPE,
            cwd=self.dir, env=self.env,
            preexec_fn=None if umask is None else lambda: os.umask(umask))
        os.close(slave)
        out = bytearray()

        def drain():
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the terminal's last user is gone
                    return
                if not chunk:
                    return
                out.extend(chunk)
        reader = threading.Thread(target=drain)
        reader.start()
        answers, err = list(answers), bytearray()
        for line in iter(proc.stderr.readline, b""):
            err.extend(line)
            if line.endswith((PROMPT + "\n").encode()):
                os.write(master, answers.pop(0) if answers else b"\x04")
        proc.wait(timeout=60)
        proc.stderr.close()
        reader.join(timeout=30)
        os.close(master)
        return Result(subprocess.CompletedProcess(proc.args, proc.returncode,
                                                  bytes(out).replace(b"\r\n", b"\n"), bytes(err)))


class EditSlipsTest(TerminalTest):
    def copy_path(self, run, name="todo.yaml"):
        [path] = [a for a in run["args"] if os.path.basename(a) == name]
        return path

    def test_a_schedule_that_can_never_come_due_is_refused_and_the_fix_kept(self):
        tomorrow = (datetime.datetime.now(datetime.timezone.utc)
                    + datetime.timedelta(days=1)).strftime("%Y-%m-%dT07")
        cases = [
            # (typed, nearest, the fix typed after Enter)
            ("1d", "24h", "24h"),
            ("2w", "336h", "336h"),
            ("every monday", "0 9 * * mon", "0 9 * * mon"),
            ("tomorrow 7am", tomorrow, tomorrow),
            ("0 9 * * 7", None, "0 9 * * 0"),
        ]
        for typed, nearest, fix in cases:
            with self.subTest(schedule=typed):
                for p in (self.log, self.path("todo.yaml")):
                    if os.path.exists(p):
                        os.remove(p)
                copy = "- pay rent\n- todo: water the plants\n  schedule: %s\n"
                self.editor("put(files[0], %r %% (%r if n == 1 else %r))" % (copy, typed, fix))
                r = self.on_terminal("-e")
                self.assertEqual((r.status, r.out), (0, b"- pay rent\n\n"), r.err)
                advice = FORMS + ('; did you mean "%s"?' % nearest if nearest else "")
                self.assertEqual(r.log_messages(), [
                    'line 3: the schedule "%s" of "water the plants" can never come due; %s%s'
                    % (typed, advice, PROMPT)])
                first, second = self.runs()
                # Back in the editor at the schedule's line.
                self.assertEqual(second["args"], ["-p", "+3", self.copy_path(first)])
                self.assertTrue(self.read("todo.yaml").startswith(
                    "todo:\n- pay rent\nscheduled:\n- todo: water the plants\n  schedule: %s\n"
                    "  ts: " % fix), self.read("todo.yaml"))

    def test_an_item_without_a_text_is_refused(self):
        quote_comment = '  "#" begins a comment, which takes the rest of the line: put the text in quotes'
        no_comment = ('  give it a text, or delete the line; "#" begins a comment, so a text that '
                      'holds one goes in quotes (- "#1 job")')
        cases = [
            ("- pay rent\n- #hashtag idea\n", 2, quote_comment + ' (- "#hashtag idea")'),
            ("- pay rent\n-\n", 2, no_comment),
            ('- pay rent\n- ""\n', 2, no_comment),
            ("- todo: call Bob\n  subtasks:\n  - todo: # ask for the number\n", 3,
             quote_comment + ' (- todo: "# ask for the number")'),
        ]
        for typed, line, hint in cases:
            with self.subTest(typed=typed):
                for p in (self.log, self.path("todo.yaml")):
                    if os.path.exists(p):
                        os.remove(p)
                self.editor("put(files[0], %r if n == 1 else '- pay rent\\n- \"#hashtag idea\"\\n')"
                            % typed)
                r = self.on_terminal("-e")
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(r.log_messages(),
                                 ["line %d: an item has no text" % line, hint + PROMPT])
                self.assertEqual(self.runs()[1]["args"][:2], ["-p", "+%d" % line])
                self.assertEqual(r.out, b"- pay rent\n- '#hashtag idea'\n\n")

    def test_the_copy_that_failed_opens_in_its_own_tab(self):
        self.write("d/root.yaml", "todo: [r]\n")
        self.write("d/work.yaml", "todo: [w]\n")
        self.editor("put(files[1], '- w\\n-\\n' if n == 1 else '- w\\n- x\\n')")
        r = self.on_terminal("-e", "-f", "d")
        self.assertEqual((r.status, r.out), (0, b"- r\n- w\n- x\n\n"), r.err)
        self.assertEqual(r.log_messages()[0], "work.yaml: line 2: an item has no text")
        self.assertEqual(self.runs()[1]["args"][1], "+tabnext 2|2")

    def test_real_vim_opens_at_the_slip(self):
        vim = shutil.which("vim", path="/usr/bin:/bin")
        if vim is None:
            self.skip_missing("vim (scripts/setup.sh installs it)")
        self.write("d/root.yaml", "todo: [r]\n")
        self.write("d/work.yaml", "todo: [w]\n")
        # The first pass types the slip into the second copy; the second is
        # vim itself, which changes only the line the cursor stands on.
        with open(os.path.join(self.bin, "vim"), "w") as f:
            f.write("#!/bin/sh\nif [ ! -e %(count)s ]; then : > %(count)s\n"
                    "  printf -- '- w\\n- todo: water\\n  schedule: 1d\\n' > \"$3\"; exit 0; fi\n"
                    "exec %(vim)s -N -u NONE -i NONE -n -es \"$@\" -c \"call writefile("
                    "[tabpagenr() . ' ' . line('.') . ' ' . expand('%%:t')], '%(pos)s')\" "
                    "-c 's/1d/24h/' -c wqa\n"
                    % {"count": self.path("count"), "vim": vim, "pos": self.path("pos")})
        os.chmod(os.path.join(self.bin, "vim"), 0o755)
        r = self.on_terminal("-e", "-f", "d")
        self.assertEqual((r.status, r.out), (0, b"- r\n- w\n\n"), r.err)
        self.assertEqual(self.read("pos"), "2 3 work.yaml\n")
        self.assertIn("scheduled:\n- todo: water\n  schedule: 24h\n", self.read("d/work.yaml"))

    def test_the_hints_name_the_cause(self):
        cases = [
            ("- {todo: buy printer ink, tags: home,shop}\n",
             'line 1: the key "shop" names no field (a comma inside {} ends the tags there: '
             'quote them, tags: "home,shop")'),
            ("- ask Bob: can he lend the ladder\n",
             'line 1: the key "ask Bob" names no field' + QUOTE_IT),
            # No colon and no comma: no hint.
            ("- todo: read\n  tag: reading\n", 'line 2: the key "tag" names no field'),
        ]
        for typed, first in cases:
            with self.subTest(typed=typed):
                if os.path.exists(self.log):
                    os.remove(self.log)
                self.editor("put(files[0], %r if n == 1 else '- fixed\\n')" % typed)
                r = self.on_terminal("-e")
                self.assertEqual((r.status, r.out), (0, b"- fixed\n\n"), r.err)
                self.assertEqual(r.log_messages(), [first, KEYS + PROMPT])

    def test_type_ahead_is_discarded_and_only_a_line_after_the_prompt_counts(self):
        self.editor("put(files[0], '- [unclosed\\n' if n == 1 else '- fixed\\n')")
        ahead = b"git status\n"
        r = self.on_terminal("-e", ahead=ahead, answers=[b"ok\n"])
        self.assertEqual((r.status, r.out), (0, b"- fixed\n\n"), r.err)
        self.assertEqual(r.log_messages(), [
            "yaml: line 1: did not find expected ',' or ']'" + PROMPT])
        first, second = self.runs()
        # The line typed ahead waited on the terminal while the editor ran;
        # neither it nor the answer reaches the editor after the prompt.
        self.assertEqual((first["pending"], second["pending"]), (len(ahead), 0))

    def test_end_of_input_at_the_prompt_still_ends_the_run(self):
        self.write("todo.yaml", "todo: [a]\n")
        self.editor("put(files[0], '-\\n')")
        r = self.on_terminal("-e", answers=[])
        self.assertEqual(r.status, 2)
        self.assertIn("panic: EOF", r.log_messages())
        self.assertEqual(self.read("todo.yaml"), "todo: [a]\n")


DUE = 'scheduled:\n- todo: came due\n  schedule: "0"\n  ts: 5\n'


class NewListModeTest(TerminalTest):
    def test_new_lists_are_0666_less_the_umask(self):
        self.editor("put(files[0], '- a\\n')")
        self.write("m.yaml", "todo: [m]\n")
        for umask in (0o022, 0o002):
            want = 0o666 & ~umask
            with self.subTest(umask=oct(umask)):
                for p in (self.log, self.path("new.yaml"), self.path("-")):
                    if os.path.exists(p):
                        os.remove(p)
                r = self.on_terminal("-e", "-f", "new.yaml", umask=umask)
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(self.runs()[0]["modes"], [want], "the edit's copy")
                self.assertEqual(mode_of(self.path("new.yaml")), want, "a target the edit made")
                for args, stdin, what in [(["-f", "-"], DUE, "a refresh of standard input"),
                                          (["-f", "-", "-g", "m.yaml"], "todo: [a]\n",
                                           "a merge into standard input")]:
                    if os.path.exists(self.path("-")):
                        os.remove(self.path("-"))
                    proc = subprocess.run([BIN] + args, input=stdin.encode(), cwd=self.dir,
                                          env=self.env, capture_output=True, timeout=60,
                                          preexec_fn=lambda: os.umask(umask))
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    self.assertEqual(mode_of(self.path("-")), want, what)
        # An existing list keeps its bits.
        self.write("kept.yaml", DUE, mode=0o640)
        self.assertEqual(self.run_lorvex("-f", "kept.yaml").status, 0)
        self.assertEqual(mode_of(self.path("kept.yaml")), 0o640)


WHOLE = "-root %s names no list (todo, scheduled, done): the whole document is printed"
UNFILTERED = "-tags and -search filter one list; the whole document is printed unfiltered"


class DisplayWordsTest(LorvexTest):
    def test_root_words_that_name_no_list_and_unused_filters_are_logged(self):
        # A done item with its stamp: the whole document prints it as it is.
        self.write("todo.yaml", "todo: [a]\ndone:\n- todo: b\n  ts: 5\n")
        whole = self.run_lorvex("-root", "all").out
        self.assertTrue(whole.startswith(b"todo:\n- a\n"), whole)
        cases = [
            (("-root", "Done"), whole, [WHOLE % "Done"]),
            (("-root", "schedule"), whole, [WHOLE % "schedule"]),
            (("-root", ""), whole, [WHOLE % '""']),
            (("-root", "all", "-tags", "work"), whole, [UNFILTERED]),
            (("-root", "Todo", "-search", "milk"), whole, [WHOLE % "Todo", UNFILTERED]),
            (("-root", "all", "-tags", ""), whole, []),
            (("-root", "done", "-tags", "work"), b"[]\n\n", []),
        ]
        for args, out, lines in cases:
            with self.subTest(args=args):
                r = self.run_lorvex(*args)
                self.assertEqual((r.status, r.out), (0, out))
                self.assertEqual(r.log_messages(), lines)


class FailureWordsTest(LorvexTest):
    def report(self, r):
        self.assertEqual((r.status, r.out), (2, b""))
        return r.err.decode().splitlines()

    def test_no_list_yet_where_lorvex_could_start_one(self):
        home = os.path.realpath(self.dir)
        os.mkdir(self.path("lists"))
        start_env = ("start it with lorvex -e or lorvex-add buy milk, or set LORVEX_FILE to the "
                     "list you have")
        name_yours = "or name yours with -f or in LORVEX_FILE (export LORVEX_FILE=~/todo.yaml)"
        cases = [
            ({"LORVEX_FILE": self.path("lists", "todo.yaml")}, (),
             "panic: open %s: no such file or directory" % self.path("lists", "todo.yaml"),
             "  there is no list at %s (LORVEX_FILE) yet: %s"
             % (os.path.join(home, "lists", "todo.yaml"), start_env)),
            ({}, (), "panic: open ./todo.yaml: no such file or directory",
             "  there is no list at %s yet: start it with lorvex -e or lorvex-add buy milk, %s"
             % (os.path.join(home, "todo.yaml"), name_yours)),
            ({"LORVEX_FILE": "elsewhere.yaml"}, ("-f", "lists/none.yaml"),
             "panic: open lists/none.yaml: no such file or directory",
             "  there is no list at %s yet: start it with lorvex -f lists/none.yaml -e or "
             "lorvex-add -f lists/none.yaml buy milk, %s"
             % (os.path.join(home, "lists", "none.yaml"), name_yours)),
            # No directory to make it in: nothing to start.
            ({}, ("-f", "nodir/todo.yaml"),
             "panic: open nodir/todo.yaml: no such file or directory", "    reading nodir/todo.yaml"),
        ]
        for env, args, first, second in cases:
            with self.subTest(env=env, args=args):
                self.assertEqual(self.report(self.run_lorvex(*args, env=env))[:2], [first, second])

    def test_utf16_without_a_byte_order_mark(self):
        for encoding, cause in [("utf-16-be", "begins with a NUL byte"),
                                ("utf-16-le", "its second byte is NUL")]:
            with self.subTest(encoding=encoding):
                self.write("l.yaml", "todo:\n- buy milk\n".encode(encoding))
                self.assertEqual(self.report(self.run_lorvex("-f", "l.yaml"))[0],
                                 "panic: read l.yaml: not a UTF-8 text file (%s: UTF-16?)" % cause)

    def test_a_tab_and_a_backslash_in_a_name_print_apart(self):
        for name, shown in [("a\tb.yaml", "a\\tb.yaml"), ("a\\tb.yaml", "a\\\\tb.yaml")]:
            with self.subTest(name=name):
                self.assertEqual(self.report(self.run_lorvex("-f", "nodir/" + name))[0],
                                 "panic: open nodir/%s: no such file or directory" % shown)
        # The log lines too: the refresh of a list whose name holds a backslash.
        os.mkdir(self.path("lists"))
        self.write("lists/a\\tb.yaml", "todo: []\n" + DUE)
        r = self.run_lorvex("-f", "lists", "-root", "scheduled")
        self.assertEqual((r.status, r.log_messages()), (0, ["refreshing lists/a\\\\tb.yaml"]))

    @needs(MOUNT_PREFIX is not None, "no way to mount a tmpfs here")
    def test_a_full_disk_names_the_copy_and_the_list(self):
        # A key that names no field keeps the former content in a copy before
        # the refresh rewrites the list; the disk has no room for it.
        self.write("todo.yaml", "todo: [a]\nnotes: call mum\n" + DUE)
        script = r"""
set -e
mnt="$1"; bin="$2"; work="$3"
mkdir -p "$mnt"
mount -t tmpfs -o size=64k tmpfs "$mnt"
cp "$work/todo.yaml" "$mnt/todo.yaml"
dd if=/dev/zero of="$mnt/fill" bs=1024 2>/dev/null || true
set +e
cd "$mnt" && "$bin" -f todo.yaml >"$work/out" 2>"$work/err"
echo $? >"$work/status"
cp "$mnt/todo.yaml" "$work/after.yaml"
ls -A "$mnt" >"$work/entries"
"""
        mnt = self.path("mnt")
        subprocess.run(MOUNT_PREFIX + ["sh", "-c", script, "sh", mnt, BIN, self.dir],
                       check=True, env=self.env, timeout=120)
        self.assertEqual(self.read("status"), "2\n")
        lines = self.read("err").splitlines()
        self.assertIn("panic: keep a copy of todo.yaml: write %s/.lorvex-backup-*.yaml: "
                      "no space left on device" % mnt, lines)
        self.assertEqual(self.read("after.yaml"), "todo: [a]\nnotes: call mum\n" + DUE)
        self.assertEqual(self.read("entries").split(), ["fill", "todo.yaml"])


if __name__ == "__main__":
    unittest.main()

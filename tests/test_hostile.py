"""Hostile and odd input: every bad input gives a clear error (exit status 2)
or a correct result, and no list file changes unless a refresh was due."""

import glob
import json
import os
import re
import resource
import subprocess
import sys
import time
import unittest

from harness import BIN, LorvexTest

# A scheduled item that is due at once: a file that holds it would be
# rewritten by any run that reads it successfully.
DUE = b"scheduled:\n- todo: due\n  schedule: \"0\"\n  ts: Sat Mar  5 09:07:03 UTC 2022\n"

PEAK_LIMIT_KB = 2 * 1024 * 1024  # generous: the large cases need far less

# Runs argv[1:] and appends its peak resident size (KiB) to standard error.
MEASURE = ("import resource, subprocess, sys\n"
           "r = subprocess.run(sys.argv[1:])\n"
           "peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss\n"
           "sys.stderr.write('\\nmaxrss=%d' % peak)\n"
           "sys.exit(r.returncode if r.returncode >= 0 else 128 - r.returncode)\n")


def panic_line(err):
    text = err.decode(errors="replace")
    return next((l for l in text.splitlines() if l.startswith("panic: ")), text)


# A top-level key that only holds anchors is read like any key that names no
# field: its aliases are expanded, the key itself is not written back.
ANCHOR_KEY_LOG = ['todo.yaml line 1: the key "base" names no field and is ignored: its value is '
                  'not kept when the file is rewritten']


class HostileTest(LorvexTest):
    def check_error(self, content, want, *args, limits=None):
        """`content` fails to read with the report `want`; nothing changes."""
        p = self.write("todo.yaml", content)
        r = self.run_lorvex("-f", "todo.yaml", *args, limits=limits)
        self.assertEqual(r.status, 2, (content[:80], r.err[:300]))
        self.assertEqual(panic_line(r.err), want, content[:80])
        self.assertEqual(r.out, b"")
        with open(p, "rb") as f:
            self.assertEqual(f.read(), content)

    def check_output(self, content, want, *args, log=()):
        """`content` reads and prints `want` without any rewrite, logging `log`."""
        p = self.write("todo.yaml", content)
        r = self.run_lorvex("-f", "todo.yaml", *args)
        self.assertEqual((r.status, r.log_messages()), (0, list(log)), content[:80])
        self.assertEqual(r.out, want, content[:80])
        with open(p, "rb") as f:
            self.assertEqual(f.read(), content)

    def run_measured(self, *args):
        """Runs the program with stdout to a file; returns the status, the
        output, standard error and the peak resident size in KiB. A small
        helper process starts the program: a child forked from this test,
        which holds the large inputs, would count their pages as its own."""
        out_path = self.path("stdout")
        with open(out_path, "wb") as out:
            proc = subprocess.run([sys.executable, "-c", MEASURE, BIN] + list(args), stdout=out,
                                  stderr=subprocess.PIPE, env=self.env, cwd=self.dir,
                                  timeout=300)
        err, _, peak = proc.stderr.rpartition(b"\nmaxrss=")
        with open(out_path, "rb") as f:
            output = f.read()
        return proc.returncode, output, err, int(peak)


class MalformedInputTest(HostileTest):
    def test_read_errors(self):
        # The due item comes first (lines 1 to 4), so that a reading that
        # went wrong without an error would show as a rewrite.
        cases = [
            # Invalid UTF-8 in every field.
            (b"todo:\n- a\xffb\n", "panic: yaml: line 6: invalid leading UTF-8 octet"),
            (b"todo:\n- todo: x\n  details: \xc3\n",
             "panic: yaml: line 7: invalid trailing UTF-8 octet"),
            (b"todo:\n- todo: x\n  schedule: \xff\n",
             "panic: yaml: line 7: invalid leading UTF-8 octet"),
            (b"todo:\n- todo: x\n  tags: \xfe\xff\n",
             "panic: yaml: line 7: invalid leading UTF-8 octet"),
            (b"done:\n- todo: x\n  ts: Sat Mar  5 09:07:03 \xff 2022\n",
             "panic: yaml: line 7: invalid leading UTF-8 octet"),
            (b"todo:\n- \"\xe2\x82\"\n", "panic: yaml: line 6: invalid trailing UTF-8 octet"),
            # Raw control characters.
            (b"todo:\n- a\x00b\n", "panic: yaml: line 6: control characters are not allowed"),
            (b"todo:\n- a\x07b\n", "panic: yaml: line 6: control characters are not allowed"),
            # Tabs as indentation.
            (b"todo:\n\t- a\n", "panic: yaml: line 6: found character that cannot start any token"),
            (b"todo:\n- todo: a\n\tdetails: b\n",
             "panic: yaml: line 7: found a tab character that violates indentation"),
            # Structure.
            (b"todo: [\n", "panic: yaml: line 5: did not find expected node content"),
            (b"todo: [a]\n*unknown\n", "panic: yaml: line 6: could not find expected ':'"),
            (b"todo: [*nowhere]\n", "panic: yaml: unknown anchor 'nowhere' referenced"),
            (b"a: &a [*a]\n", "panic: yaml: anchor 'a' value contains itself"),
            (b"todo:\n- <<: 5\n  todo: x\n",
             "panic: yaml: line 6: map merge requires map or sequence of maps as the value"),
        ]
        for content, want in cases:
            with self.subTest(content=content):
                self.check_error(DUE + content, want)
        # Documents that cannot hold the due item.
        for content, want in [
            (b"%YAML 2.0\n---\ntodo: [a]\n", "panic: yaml: line 1: found incompatible YAML document"),
            (b"- a\n", "panic: yaml: unmarshal errors:"),
            (b"just text\n", "panic: yaml: unmarshal errors:"),
        ]:
            with self.subTest(content=content):
                self.check_error(content, want)

    def test_type_errors_are_all_reported(self):
        content = (b"todo:\n- [a]\n- todo: x\n  details: {a: b}\n  subtasks: s\n"
                   b"scheduled: x\ndone:\n- todo: y\n  tags: [1, 2]\n")
        self.write("todo.yaml", content)
        r = self.run_lorvex("-f", "todo.yaml")
        self.assertEqual(r.status, 2)
        self.assertTrue(r.err.startswith(
            b"panic: yaml: unmarshal errors:\n"
            b"  line 2: cannot unmarshal !!seq into an item\n"
            b"  line 4: cannot unmarshal !!map into a text\n"
            b"  line 5: cannot unmarshal !!str `s` into a list of items\n"
            b"  line 6: cannot unmarshal !!str `x` into a list of items\n"
            b"  line 9: cannot unmarshal !!seq into a text\n"), r.err)

    def test_odd_but_valid_input(self):
        cases = [
            # A byte-order mark, CRLF line ends.
            (b"\xef\xbb\xbftodo:\n- a\n", b"- a\n\n"),
            (b"todo:\r\n- a\r\n- todo: b\r\n  details: |\r\n    x\r\n    y\r\n",
             b"- a\n- todo: b\n  details: |\n    x\n    y\n\n"),
            # Escaped NUL and control characters, and invalid UTF-8 as binary.
            (b"todo:\n- \"a\\0b\\tc\\x7f\"\n- !!binary /w==\n",
             b"- \"a\\0b\\tc\\x7F\"\n- !!binary /w==\n\n"),
            # Anchors, aliases and merge keys used as they are meant (the
            # display shows a text only once).
            (b"base: &b {tags: home, details: d}\ntodo:\n- &t buy milk\n- *t\n"
             b"- <<: *b\n  todo: merged\n- <<: [*b, {schedule: \"2999-01-01\"}]\n"
             b"  todo: two\n  tags: own\n",
             b"- buy milk\n- todo: merged\n  details: d\n  tags: home\n"
             b"- todo: two\n  details: d\n  schedule: \"2999-01-01\"\n  tags: own\n\n"),
            # Only the first of several documents counts, whatever follows.
            (b"todo: [first]\n---\ntodo: [second]\n", b"- first\n\n"),
            (b"todo: [first]\n---\n[ unclosed\n", b"- first\n\n"),
            (b"todo: [first]\n...\n: ][ garbage {\n", b"- first\n\n"),
            # Comments only, and nothing at all.
            (b"# nothing here\n\n", b"[]\n\n"),
            (b"", b"[]\n\n"),
        ]
        for content, want in cases:
            with self.subTest(content=content):
                self.check_output(content, want,
                                  log=ANCHOR_KEY_LOG if content.startswith(b"base:") else [])

    def test_refresh_of_odd_input_rewrites_it_in_the_house_style(self):
        content = (b"\xef\xbb\xbftodo:\r\n- a\r\n- !!binary /w==\r\nscheduled:\r\n"
                   b"- todo: due\r\n  schedule: \"0\"\r\n  ts: 1646467623\r\n")
        self.write("todo.yaml", content)
        r = self.run_lorvex("-f", "todo.yaml")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages(), ["refreshing todo.yaml"])
        self.assertEqual(self.read("todo.yaml"),
                         "todo:\n- a\n- !!binary /w==\n- todo: due\n  schedule: \"0\"\n"
                         "scheduled: []\ndone: []\n")


class TimestampFormsTest(HostileTest):
    def test_every_odd_ts(self):
        readable = [
            ("0x10", "Thu Jan  1 00:00:16 UTC 1970"),
            ("-1.9", "Wed Dec 31 23:59:59 UTC 1969"),
            ("1_000", "Thu Jan  1 00:16:40 UTC 1970"),
            ("0b11", "Thu Jan  1 00:00:03 UTC 1970"),
            ("0o17", "Thu Jan  1 00:00:15 UTC 1970"),
            ("017", "Thu Jan  1 00:00:15 UTC 1970"),
            ("1e3", "Thu Jan  1 00:16:40 UTC 1970"),
            ("1646467623.9", "Sat Mar  5 08:07:03 UTC 2022"),
            ("Sat Mar 5 09:07:03 UTC 2022", "Sat Mar  5 09:07:03 UTC 2022"),
            ("Mon Mar  5 09:07:03 UTC 2022", "Sat Mar  5 09:07:03 UTC 2022"),
            ("Sat Mar  5 09:07:03 XYZ 2022", "Sat Mar  5 09:07:03 UTC 2022"),
            ("Sat Mar  5 09:07:03 EST 2022", "Sat Mar  5 14:07:03 UTC 2022"),
            ("Sat Mar  5 09:07:03 GMT+3 2022", "Sat Mar  5 06:07:03 UTC 2022"),
        ]
        for ts, want in readable:
            with self.subTest(ts=ts):
                # An abbreviation no zone uses reads as UTC, and is named.
                log = ['todo.yaml: ts zone abbreviations read as UTC (+00:00): "XYZ" (in no '
                       'zone)'] if "XYZ" in ts else []
                self.check_output(("done:\n- todo: x\n  ts: %s\n" % ts).encode(),
                                  ("todo: []\nscheduled: []\ndone:\n- todo: x\n  ts: %s\n\n"
                                   % want).encode(), "-root", "all", "-dry", log=log)
        def bad(text, why):
            return ('panic: ts "%s" is not a date text such as "Sat Mar  5 09:07:03 CET 2022": %s'
                    % (text, why))
        weekday = 'expected a weekday (Mon to Sun), found "%s"'
        failing = [
            ('"12"', bad("12", weekday % "12")),
            ("2022-03-05", bad("2022-03-05", weekday % "2022-03-05")),
            (".inf", bad(".inf", weekday % ".inf")),
            ("99999999999999999999", bad("99999999999999999999", weekday % "99999999999999999999")),
            ('""', bad("", "expected a weekday (Mon to Sun) at the end")),
            ("Sat Mar 32 09:07:03 UTC 2022",
             bad("Sat Mar 32 09:07:03 UTC 2022", "the day is out of range")),
            ("Sat Mar  5 09:07:03 UTC 2022 extra",
             bad("Sat Mar  5 09:07:03 UTC 2022 extra", 'unexpected " extra" at the end')),
            ("{a: 1}", "panic: illegal TS"),
            ("[1]", "panic: illegal TS"),
        ]
        for ts, want in failing:
            with self.subTest(ts=ts):
                self.check_error(("done:\n- todo: x\n  ts: %s\n" % ts).encode() + DUE, want)


class ScheduleGarbageTest(HostileTest):
    def test_garbage_never_comes_due_and_nothing_is_lost(self):
        garbage = ["\x7f", "1d", "1.5h", "10ms", "-1", "1h-1m", "0x10", "2024-1-1", "１２",
                   "2024-13-01", "2023-02-29", "2024-01-01T24", "TZ=UTC", "TZ= ",
                   "TZ=Nowhere 0 9 * * *", "TZ=../../etc/passwd 0 9 * * *",
                   "TZ=libc:localtime 0 0 * * *", "@every", "@every 1x",
                   "@every 9999999999h", "@Daily", "@daily extra", "60 * * * *",
                   "* * * * * *", "*/0 * * * *", "1-2-3 * * * *", "a-b * * * *",
                   "0 9 * * 7", " ", "\t", "* " * 10000, "9" * 30 + "h",
                   "99999999999999999999999999", "9223372036854775807"]
        # Due at once: due time 0, and expressions without any occurrence.
        due = ["0" * 5000, ",,,,, * * * *", "0 0 30 2 *", "0 0 31 2 *"]
        items = ["- todo: s%d\n  schedule: %s\n  ts: 1646467623\n" % (i, json.dumps(s))
                 for i, s in enumerate(garbage + due)]
        content = "todo: []\nscheduled:\n" + "".join(items)
        self.write("todo.yaml", content)

        r = self.run_lorvex("-f", "todo.yaml", "-dry")
        self.assertEqual(r.status, 0)
        # Each unusable schedule is named once; the two due times beyond
        # every date are valid ones and are not.
        named = [re.match(r'todo.yaml: the schedule .* of "(s\d+)" can never come due; ', l)
                 for l in r.log_messages()]
        self.assertTrue(all(named), r.log_messages())
        self.assertEqual([m.group(1) for m in named],
                         ["s%d" % i for i in range(len(garbage) - 2)])
        shown = [l for l in r.out.decode().splitlines() if l.startswith("- todo: ")]
        n = len(garbage)
        self.assertEqual(shown, ["- todo: s%d" % i for i in reversed(range(n, n + len(due)))])
        self.assertEqual(self.read("todo.yaml"), content)

        r = self.run_lorvex("-f", "todo.yaml")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages()[n - 2:], ["refreshing todo.yaml"])
        after = self.read("todo.yaml")
        for i, s in enumerate(garbage + due):
            self.assertEqual(after.count("- todo: s%d\n" % i), 1, s)
        scheduled = after[after.index("scheduled:"):]
        self.assertEqual(scheduled.count("- todo: s"), n)
        # Run again: the garbage stays where it is, and nothing else is due.
        r = self.run_lorvex("-f", "todo.yaml")
        self.assertEqual((r.status, len(r.log_messages())), (0, n - 2))
        self.assertEqual(self.read("todo.yaml"), after)


class LongOptionTest(HostileTest):
    LONG = 100000  # below the kernel's limit for one argument (128 KiB)

    def test_very_long_option_values(self):
        content = b"todo:\n- todo: a\n  tags: x\n- b\n"
        self.write("todo.yaml", content)
        cases = [
            (["-search", "s" * self.LONG], 0, b"[]\n\n", []),
            (["-tags", "," * self.LONG], 0, b"- todo: a\n  tags: x\n- b\n\n", []),
            (["-tags", "-" + "y" * self.LONG], 0, b"- todo: a\n  tags: x\n- b\n\n", []),
            (["-root", "r" * self.LONG], 0,
             b"todo:\n- todo: a\n  tags: x\n- b\nscheduled: []\ndone: []\n\n",
             ["-root %s names no list (todo, scheduled, done): the whole document is printed"
              % ("r" * self.LONG)]),
        ]
        for args, status, out, logged in cases:
            with self.subTest(option=args[0]):
                r = self.run_lorvex("-f", "todo.yaml", *args)
                self.assertEqual((r.status, r.log_messages()), (status, logged))
                self.assertEqual(r.out, out)
        long_name = "n" * self.LONG
        for args in (["-f", long_name], ["-f", "todo.yaml", "-g", long_name]):
            with self.subTest(option=args[-2]):
                r = self.run_lorvex(*args)
                self.assertEqual(r.status, 2)
                self.assertEqual(panic_line(r.err), "panic: open %s: file name too long" % long_name)
        r = self.run_lorvex("-" + long_name)
        self.assertEqual(r.status, 2)
        self.assertTrue(r.err.startswith(b"flag provided but not defined: -" + long_name.encode() +
                                         b"\nUsage of "))
        with open(self.path("todo.yaml"), "rb") as f:
            self.assertEqual(f.read(), content)


class LargeInputTest(HostileTest):
    """Large and deep inputs, with their peak memory reported."""

    peaks = {}

    @classmethod
    def tearDownClass(cls):
        for name, kb in sorted(cls.peaks.items()):
            print("peak memory %-28s %7.1f MiB" % (name, kb / 1024.0))

    def measured(self, name, content, *args):
        self.write("todo.yaml", content)
        status, out, err, peak = self.run_measured("-f", "todo.yaml", *args)
        self.peaks[name] = peak
        self.assertLess(peak, PEAK_LIMIT_KB, name)
        return status, out, err

    def test_fifty_megabyte_scalar(self):
        text = b"x" * (50 << 20)
        status, out, err = self.measured("50 MB scalar", b"todo:\n- " + text + b"\n")
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out, b"- " + text + b"\n\n")

    def test_fifty_megabyte_folded_scalar_comes_back_whole(self):
        text = b"word " * (10 << 20) + b"end"
        content = b"todo:\n- " + text + b"\n" + DUE
        status, _, err = self.measured("50 MB text, refreshed", content)
        self.assertEqual(status, 0, err)
        # The rewritten file folds the text; it must read back as the same.
        status, out, err = self.measured("50 MB folded text, read", self.read_bytes())
        self.assertEqual(status, 0, err)
        first = out.split(b"\n- ")[0]
        self.assertGreater(first.count(b"\n  "), 100000)
        self.assertEqual(first[2:].replace(b"\n  ", b" "), text)

    def read_bytes(self):
        with open(self.path("todo.yaml"), "rb") as f:
            return f.read()

    def test_one_million_items(self):
        content = b"todo:\n" + b"".join(b"- item %d\n" % i for i in range(1000000))
        status, out, err = self.measured("1,000,000 items", content)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out, content[6:] + b"\n")
        status, out, err = self.measured("1,000,000 items, search", content, "-search",
                                         "ITEM 99999 ", "-tags", "-x,")
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out, b"- item 99999\n\n")

    def test_hundred_thousand_levels_of_nesting(self):
        n = 100000
        cases = [
            ("nested sequences", b"todo: " + b"[" * n + b"]" * n + b"\n"),
            ("nested mappings", b"todo: [x]\nextra: " + b"{a: " * n + b"}" * n + b"\n"),
            ("nested subtasks",
             b"todo: " + b"[{todo: x, subtasks: " * n + b"[]" + b"}]" * n + b"\n"),
            ("nested block sequences", b"todo:\n" + b"- " * n + b"x\n"),
        ]
        for name, content in cases:
            with self.subTest(name):
                status, out, err = self.measured(name, content + DUE)
                self.assertEqual(status, 2, name)
                self.assertEqual(panic_line(err), "panic: yaml: exceeded max depth of 10000")
                self.assertEqual(self.read_bytes(), content + DUE)

    def test_deep_but_allowed_subtasks_round_trip(self):
        n = 1000
        content = b"todo: " + b"[{todo: x, subtasks: " * n + b"[leaf]" + b"}]" * n + b"\n" + DUE
        status, out, err = self.measured("1,000 levels of subtasks", content)
        self.assertEqual(status, 0, err)
        rewritten = self.read_bytes()
        self.assertEqual(rewritten.count(b"subtasks:"), n)
        self.assertIn(b"  " * n + b"- leaf\n", rewritten)
        status, again, err = self.measured("1,000 levels, read back", rewritten)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(again, out)

    def test_alias_bomb(self):
        rows = [b"a: &a [x, x, x, x, x, x, x, x, x]\n"]
        for prev, cur in zip("abcdefgh", "bcdefghi"):
            rows.append(b"%s: &%s [%s]\n" % (cur.encode(), cur.encode(),
                                             b", ".join([b"*" + prev.encode()] * 9)))
        content = b"".join(rows) + b"todo: *i\n" + DUE
        status, out, err = self.measured("alias bomb", content)
        self.assertEqual(status, 2)
        self.assertEqual(panic_line(err), "panic: yaml: document contains excessive aliasing")
        self.assertEqual(self.read_bytes(), content)


MB = 1 << 20
EXCESSIVE = "panic: yaml: document contains excessive aliasing"
TOO_DEEP = "panic: yaml: exceeded max depth of 10000"


def limits(cpu_seconds, address_mb, stack_mb=8):
    return {resource.RLIMIT_CPU: cpu_seconds, resource.RLIMIT_AS: address_mb * MB,
            resource.RLIMIT_STACK: stack_mb * MB}


def nested_items(levels, leaf=b"[leaf]"):
    """An item `levels` subtasks deep in flow style; `leaf` is the innermost
    subtasks value."""
    return b"{todo: x, subtasks: [" * (levels - 1) + b"{todo: x, subtasks: " + leaf + b"}" + \
        b"]}" * (levels - 1)


# An editor that leaves the copies as they are.
KEEP_EDITOR = "#!/bin/sh\nexit 0\n"
# One that writes the file `source` over every copy.
OVERWRITE_EDITOR = "#!/bin/sh\nshift\nfor f in \"$@\"; do cat %s > \"$f\"; done\n"


class AliasCostTest(HostileTest):
    """Aliases that copy more than the input is worth are refused fast,
    whichever step reads them."""

    LIMITS = limits(cpu_seconds=1, address_mb=200)

    def editor(self, script):
        bin_dir = self.path("bin")
        os.makedirs(bin_dir, exist_ok=True)
        with open(os.path.join(bin_dir, "vim"), "w") as f:
            f.write(script)
        os.chmod(os.path.join(bin_dir, "vim"), 0o755)
        self.env["PATH"] = bin_dir + ":" + self.env["PATH"]

    def test_aliases_that_multiply_bytes(self):
        big = b"big: &b " + b"x" * MB + b"\n"
        # 1.1 MB that would expand to 2 GB, with a due item.
        flat = big + b"todo:\n" + b"".join(b"- todo: t%d\n  details: *b\n" % i
                                           for i in range(2000)) + DUE
        # 9^5 copies of 4 KiB: few nodes, 240 MB of text.
        rows = [b"a: &a " + b"x" * 4096 + b"\n"]
        for prev, cur in zip("abcde", "bcdef"):
            rows.append(b"%s: &%s [%s]\n" % (cur.encode(), cur.encode(),
                                             b", ".join([b"*" + prev.encode()] * 9)))
        nested = b"".join(rows) + b"todo: [*f]\n" + DUE
        # Keys copy bytes too.
        keys = b"k: &k {? " + b"k" * MB + b" : v}\ntodo:\n" + b"- {todo: t, n: *k}\n" * 100 + DUE
        # A tag handle copies its prefix into every tag that uses it.
        tags = (b"%TAG !e! tag:" + b"p" * MB + b":\n---\ntodo:\n" + b"- !e!x a\n" * 100000 +
                DUE)
        for name, content, want in [
            ("flat", flat, EXCESSIVE), ("nested", nested, EXCESSIVE), ("keys", keys, EXCESSIVE),
            ("tags", tags, "panic: yaml: document contains excessive tag expansion"),
        ]:
            with self.subTest(name):
                self.check_error(content, want, limits=self.LIMITS)
                self.check_error(content, want, "-g", "todo.yaml", limits=self.LIMITS)

    def test_every_step_that_reads_a_list_refuses_them(self):
        bomb = b"big: &b " + b"x" * MB + b"\ntodo:\n" + b"- {todo: t, details: *b}\n" * 2000
        self.write("bomb.yaml", bomb)
        self.write("list.yaml", b"- &l " + b"y" * MB + b"\n" + b"- *l\n" * 2000)
        target = b"todo: [a]\n" + DUE
        self.write("target.yaml", target)
        self.editor(OVERWRITE_EDITOR % self.path("list.yaml"))
        cases = [
            ("display", ["-f", "bomb.yaml"], [EXCESSIVE]),
            ("merge target", ["-f", "bomb.yaml", "-g", "target.yaml"], [EXCESSIVE]),
            ("merge file", ["-f", "target.yaml", "-g", "bomb.yaml"], [EXCESSIVE]),
            ("edit target", ["-f", "bomb.yaml", "-e"], [EXCESSIVE]),
            # The edited copy is refused, and with no Enter to read, the run ends.
            ("edit copy", ["-f", "target.yaml", "-e"],
             ["yaml: document contains excessive aliasing, press <Enter> to resume editing",
              "panic: EOF"]),
        ]
        for name, args, want in cases:
            with self.subTest(name):
                r = self.run_lorvex(*args, limits=self.LIMITS)
                self.assertEqual(r.status, 2, r.err[-300:])
                self.assertEqual(r.log_messages()[:len(want)], want)
                self.assertEqual(r.out, b"")
                self.assertEqual(self.read_bytes("target.yaml"), target)
                self.assertEqual(self.read_bytes("bomb.yaml"), bomb)
        self.assertEqual(os.listdir(self.tmp)[0][:12], "edit-lorvex-")

    def read_bytes(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class AliasDepthTest(HostileTest):
    """Depth counts what aliases copy: nothing accepted is deeper than what
    reads back."""

    LIMITS = limits(cpu_seconds=20, address_mb=2048, stack_mb=1)

    def test_depth_that_aliases_build_is_refused(self):
        def chained(n, levels):
            rows = [b"a0: &a0 " + nested_items(levels) + b"\n"]
            for i in range(1, n):
                rows.append(b"a%d: &a%d " % (i, i) + nested_items(levels, b"[*a%d]" % (i - 1)) +
                            b"\n")
            return b"".join(rows) + b"todo: [*a%d]\n" % (n - 1)
        cases = [
            # An item 3,000 subtasks deep inside another 3,000 deep.
            ("3,000 in 3,000", b"base: &d " + nested_items(3000) + b"\ntodo: [" +
             nested_items(3000, b"[*d]") + b"]\n"),
            # Four anchors each 2,450 subtasks deep, each holding the one before.
            ("four chained", chained(4, 2450)),
            # Just past the limit: 10,002 levels once expanded.
            ("one past", b"base: &d " + nested_items(2500) + b"\ntodo: [" +
             nested_items(2500, b"[*d]") + b"]\n"),
        ]
        for name, content in cases:
            with self.subTest(name):
                self.check_error(content + DUE, TOO_DEEP, limits=self.LIMITS)
                self.check_error(content + DUE, TOO_DEEP, "-g", "todo.yaml", limits=self.LIMITS)

    def test_a_document_at_the_limit_is_rewritten_and_reads_back(self):
        # 2 levels of the document, then 2,499 and 2,500 items: 10,000 levels.
        content = (b"base: &d " + nested_items(2500) + b"\ntodo: [" +
                   nested_items(2499, b"[*d]") + b"]\n" + DUE)
        self.write("todo.yaml", content)
        r = self.run_lorvex("-f", "todo.yaml", limits=self.LIMITS)
        self.assertEqual(r.status, 0, r.err[-300:])
        [kept] = glob.glob(self.path(".lorvex-backup-*.yaml"))
        self.assertEqual(r.log_messages(), ANCHOR_KEY_LOG + [
            "keeping the former content of todo.yaml in " + kept +
            ": the keys that name no field are not written back", "refreshing todo.yaml"])
        rewritten = self.read("todo.yaml")
        self.assertEqual(rewritten.count("subtasks:"), 4999)
        self.assertIn("\n" + "  " * 4999 + "- leaf\n", rewritten)
        self.assertTrue(rewritten.endswith("- todo: due\n  schedule: \"0\"\nscheduled: []\n"
                                           "done: []\n"))
        # Read back by the display and by the merge, which changes nothing.
        r = self.run_lorvex("-f", "todo.yaml", limits=self.LIMITS)
        self.assertEqual((r.status, r.err), (0, b""))
        self.assertEqual(r.out.decode(), rewritten[len("todo:\n"):rewritten.index("scheduled:")]
                         + "\n")
        r = self.run_lorvex("-f", "todo.yaml", "-g", "todo.yaml", limits=self.LIMITS)
        self.assertEqual(r.status, 0, r.err[-300:])
        self.assertEqual(self.read("todo.yaml"), rewritten)

    def test_an_edited_copy_must_fit_into_its_list_file(self):
        # An item list of 10,000 levels would make a list file of 10,001.
        self.write("target.yaml", b"todo: [a]\n")
        bin_dir = self.path("bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "vim"), "w") as f:
            f.write(OVERWRITE_EDITOR % self.path("copy.yaml"))
        os.chmod(os.path.join(bin_dir, "vim"), 0o755)
        self.env["PATH"] = bin_dir + ":" + self.env["PATH"]
        # The copy: a sequence (1), then items (2, 4, ...) and their subtasks
        # (3, 5, ...).
        cases = [
            (10000, nested_items(4999, b"[{todo: leaf}]"), 2,
             ["yaml: exceeded max depth of 10000, press <Enter> to resume editing", "panic: EOF"]),
            (9999, nested_items(4999), 0, []),
        ]
        for levels, items, status, want in cases:
            with self.subTest(levels=levels):
                self.write("copy.yaml", b"[" + items + b"]\n")
                r = self.run_lorvex("-f", "target.yaml", "-e", limits=self.LIMITS)
                self.assertEqual(r.status, status, r.err[-300:])
                self.assertEqual(r.log_messages()[:len(want)], want)
        written = self.read("target.yaml")
        self.assertEqual(written.count("subtasks:"), 4999)
        r = self.run_lorvex("-f", "target.yaml", limits=self.LIMITS)
        self.assertEqual((r.status, r.err), (0, b""))


class DeepStackTest(HostileTest):
    """The deepest document the reader accepts goes through every step with
    a 1 MiB stack."""

    LIMITS = limits(cpu_seconds=60, address_mb=2048, stack_mb=1)

    def test_deepest_accepted_document_under_a_small_stack(self):
        # The document (1) and its todo list (2), then 4,999 items with their
        # subtasks: 10,000 levels.
        content = b"todo: [" + nested_items(4999) + b"]\n" + DUE
        self.write("todo.yaml", content)
        r = self.run_lorvex("-f", "todo.yaml", limits=self.LIMITS)
        self.assertEqual(r.status, 0, r.err[-300:])
        self.assertEqual(r.log_messages(), ["refreshing todo.yaml"])
        rewritten = self.read("todo.yaml")
        shown = rewritten[len("todo:\n"):rewritten.index("scheduled:")] + "\n"
        self.assertEqual(r.out.decode(), shown)
        self.assertEqual(rewritten.count("subtasks:"), 4999)
        self.write("small.yaml", b"todo: [a]\n")
        bin_dir = self.path("bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "vim"), "w") as f:
            f.write(KEEP_EDITOR)
        os.chmod(os.path.join(bin_dir, "vim"), 0o755)
        self.env["PATH"] = bin_dir + ":" + self.env["PATH"]
        cases = [
            ("display", ["-f", "todo.yaml"], shown),
            ("search", ["-f", "todo.yaml", "-search", "LEAF"],
             shown[:-len('- todo: due\n  schedule: "0"\n\n')] + "\n"),
            ("search without match", ["-f", "todo.yaml", "-search", "nowhere"], "[]\n\n"),
            ("tags", ["-f", "todo.yaml", "-tags", "-x"], shown),
            ("merge", ["-f", "small.yaml", "-g", "todo.yaml"], "- a\n" + shown),
            ("merged, read", ["-f", "small.yaml"], "- a\n" + shown),
            ("edit", ["-f", "todo.yaml", "-e"], shown),
        ]
        for name, args, out in cases:
            with self.subTest(name):
                r = self.run_lorvex(*args, limits=self.LIMITS)
                self.assertEqual((r.status, r.err), (0, b""), name)
                self.assertEqual(r.out.decode(), out, name)
        self.assertEqual(self.read("todo.yaml"), rewritten)


# Instants to show: one in winter, one in summer.
WINTER, SUMMER = 1700000000, 1690000000


def date_text(tz, instant):
    """`date`'s own rendering of the instant in the zone, laid out as the
    list file's date texts are."""
    out = subprocess.run(["date", "-d", "@%d" % instant, "+%a %b %e %H:%M:%S %Z %Y"],
                         env={"TZ": tz, "PATH": os.environ.get("PATH", "/usr/bin:/bin")},
                         capture_output=True, check=True)
    return out.stdout.decode().rstrip("\n")


def date_hour(tz, instant):
    out = subprocess.run(["date", "-d", "@%d" % instant, "+%Y-%m-%dT%H"], env={"TZ": tz},
                         capture_output=True, check=True)
    return out.stdout.decode().strip()


class TZRuleTest(HostileTest):
    """TZ rules the C library reads give the local time `date` shows."""

    RULES = ["JST-9", "CET-1CEST,M3.5.0,M10.5.0/3", "<+0330>-3:30"]
    LIMITS = limits(cpu_seconds=2, address_mb=200)

    def test_timestamps_written_by_a_refresh(self):
        content = ("done:\n- todo: winter\n  ts: %d\n- todo: summer\n  ts: %d\n" %
                   (WINTER, SUMMER)).encode() + DUE
        for tz in self.RULES:
            with self.subTest(tz=tz):
                self.env["TZ"] = tz
                self.write("todo.yaml", content)
                r = self.run_lorvex("-f", "todo.yaml", limits=self.LIMITS)
                self.assertEqual(r.status, 0, r.err)
                written = self.read("todo.yaml")
                want = ("done:\n- todo: winter\n  ts: %s\n- todo: summer\n  ts: %s\n" %
                        (date_text(tz, WINTER), date_text(tz, SUMMER)))
                self.assertEqual(written, "todo:\n- todo: due\n  schedule: \"0\"\n"
                                          "scheduled: []\n" + want)
                # The texts read back as the same instants.
                r = self.run_lorvex("-f", "todo.yaml", "-root", "all", limits=self.LIMITS)
                self.assertEqual((r.status, r.err), (0, b""))
                self.assertEqual(r.out.decode(), written + "\n")
                self.assertEqual(self.read("todo.yaml"), written)

    def test_date_schedules_count_in_the_local_zone(self):
        for tz in self.RULES:
            with self.subTest(tz=tz):
                # Not across the turn of an hour.
                if time.time() % 3600 > 3590:
                    time.sleep(15)
                now = int(time.time())
                # The hour that began, and the next: due and not yet due.
                # Taken as UTC, the first lies in the future in these zones.
                this_hour, next_hour = date_hour(tz, now), date_hour(tz, now + 3600)
                self.env["TZ"] = tz
                self.write("todo.yaml", "scheduled:\n- todo: this hour\n  schedule: %s\n"
                           "  ts: %d\n- todo: next hour\n  schedule: %s\n  ts: %d\n"
                           % (this_hour, now - 7200, next_hour, now - 7200))
                r = self.run_lorvex("-f", "todo.yaml", limits=self.LIMITS)
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(r.out, b"- todo: this hour\n  schedule: %s\n\n" %
                                 this_hour.encode())


if __name__ == "__main__":
    unittest.main()

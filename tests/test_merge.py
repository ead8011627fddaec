"""The merge command (-g): merging, verification, installation and dry runs."""

import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

from harness import BIN, LorvexTest, mode_of, process_umask, start_lorvex, start_paused

TARGET = """# a comment that the merge drops
todo: [milk, bread]
scheduled:
- todo: later
  schedule: 2999-01-01
  ts: Sat Mar  5 09:07:03 UTC 2022
"""

MERGE_FILE = """todo: [bread, eggs]
done:
- todo: old
  ts: Sat Mar  5 09:07:03 UTC 2022
"""

MERGED = """todo:
- milk
- bread
- eggs
scheduled:
- todo: later
  schedule: "2999-01-01"
  ts: Sat Mar  5 09:07:03 UTC 2022
done:
- todo: old
  ts: Sat Mar  5 09:07:03 UTC 2022
"""

MALFORMED = "todo: [unclosed\n"
MALFORMED_ERROR = "yaml: line 1: did not find expected ',' or ']'"

# Written back with a five-digit year, which must read back: otherwise the
# merged document would fail its verification (or a later display).
FAR_FUTURE = "done:\n- todo: far\n  ts: 999999999999\n"

RESULT_NAME = re.compile(r"^tmp\d+\.yaml$")
TEMP_NAME = re.compile(r"^tmp\d+(\.yaml)?$")


class MergeTest(LorvexTest):
    def merge(self, *extra, stdin=b"", env=None):
        return self.run_lorvex("-f", "todo.yaml", "-g", "m.yaml", *extra, stdin=stdin, env=env)

    def panic_line(self, r):
        self.assertEqual(r.status, 2)
        self.assertEqual(r.out, b"")
        return r.err.decode().splitlines()[0]

    def test_merge_replaces_target_keeping_its_mode(self):
        self.write("todo.yaml", TARGET, mode=0o640)
        self.write("m.yaml", MERGE_FILE)
        r = self.merge()
        self.assertEqual((r.status, r.err), (0, b""))
        self.assertEqual(r.out, b"- milk\n- bread\n- eggs\n\n")
        self.assertEqual(self.read("todo.yaml"), MERGED)
        self.assertEqual(mode_of(self.path("todo.yaml")), 0o640)
        self.assertEqual(self.read("m.yaml"), MERGE_FILE)
        self.assertEqual(os.listdir(self.tmp), [])
        self.assertEqual(sorted(os.listdir(self.dir)), ["m.yaml", "tmp", "todo.yaml"])

    def test_nothing_new_still_rewrites_target(self):
        self.write("todo.yaml", TARGET)
        self.write("m.yaml", "todo: [milk]\n")
        r = self.merge()
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(self.read("todo.yaml"), """todo:
- milk
- bread
scheduled:
- todo: later
  schedule: "2999-01-01"
  ts: Sat Mar  5 09:07:03 UTC 2022
done: []
""")

    def test_failures_leave_target_and_temporary_directory_alone(self):
        missing_tmp = self.path("no-such-dir")
        cases = [
            # (target, merge file, TMPDIR, expected first line of standard error)
            (MALFORMED, None, None,
             "panic: open m.yaml: no such file or directory"),
            (None, MERGE_FILE, None,
             "panic: open todo.yaml: no such file or directory"),
            (MALFORMED, MERGE_FILE, None, "panic: " + MALFORMED_ERROR),
            (TARGET, MALFORMED, None, "panic: " + MALFORMED_ERROR),
            (TARGET, MERGE_FILE, missing_tmp,
             re.compile(r"^panic: open " + re.escape(missing_tmp) +
                        r"/tmp\d+: no such file or directory$")),
        ]
        for target, merging, tmpdir, expected in cases:
            with self.subTest(expected=expected):
                for name, content in (("todo.yaml", target), ("m.yaml", merging)):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                    if content is not None:
                        self.write(name, content)
                r = self.merge(env={"TMPDIR": tmpdir} if tmpdir else None)
                line = self.panic_line(r)
                if isinstance(expected, str):
                    self.assertEqual(line, expected)
                else:
                    self.assertRegex(line, expected)
                if target is not None:
                    self.assertEqual(self.read("todo.yaml"), target)
                self.assertEqual(os.listdir(self.tmp), [])

    def test_no_first_target_is_a_clear_error(self):
        os.mkdir(self.path("empty"))
        self.write("m.yaml", MERGE_FILE)
        r = self.run_lorvex("-f", "empty", "-g", "m.yaml")
        self.assertEqual(self.panic_line(r),
                         "panic: no list file to merge m.yaml into: -f names no file")
        self.assertEqual(os.listdir(self.path("empty")), [])
        self.assertEqual(os.listdir(self.tmp), [])

    def test_timestamp_beyond_year_9999_survives_the_verification(self):
        self.write("todo.yaml", TARGET)
        self.write("m.yaml", FAR_FUTURE)
        r = self.merge()
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("- todo: far\n  ts: Fri Sep 27 01:46:39 UTC 33658\n", self.read("todo.yaml"))

    def test_failed_install_keeps_target_and_result(self):
        if os.geteuid() == 0:
            self.skipTest("root writes read-only files")
        self.write("todo.yaml", TARGET, mode=0o444)
        self.write("m.yaml", MERGE_FILE)
        r = self.merge()
        leftover = os.listdir(self.tmp)
        self.assertEqual(len(leftover), 1)
        self.assertRegex(leftover[0], RESULT_NAME)
        self.assertEqual(self.panic_line(r),
                         "panic: open todo.yaml: permission denied (the merged list is kept in "
                         "%s)" % os.path.join(self.tmp, leftover[0]))
        self.assertEqual(self.read("todo.yaml"), TARGET)

    def test_dry_run_leaves_result_file(self):
        self.write("todo.yaml", TARGET)
        self.write("m.yaml", MERGE_FILE)
        # With umask 0 a file created with 0777 less the umask would be 0777.
        proc = subprocess.run([BIN, "-f", "todo.yaml", "-g", "m.yaml", "-dry"], cwd=self.dir,
                              env=self.env, capture_output=True, timeout=120,
                              preexec_fn=lambda: os.umask(0))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b"- milk\n- bread\n\n")
        self.assertEqual(self.read("todo.yaml"), TARGET)
        lines = proc.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1)
        m = re.fullmatch(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d would've moved (.*) to todo.yaml "
                         r"when adding m.yaml", lines[0])
        self.assertIsNotNone(m, lines[0])
        result = m.group(1)
        self.assertEqual(os.path.dirname(result), self.tmp)
        self.assertRegex(os.path.basename(result), RESULT_NAME)
        self.assertEqual(os.listdir(self.tmp), [os.path.basename(result)])
        self.assertEqual(mode_of(result), 0o600)
        with open(result) as f:
            self.assertEqual(f.read(), MERGED)

    def test_merge_file_from_standard_input(self):
        self.write("todo.yaml", TARGET)
        r = self.run_lorvex("-f", "todo.yaml", "-g", "-", stdin=MERGE_FILE.encode())
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(self.read("todo.yaml"), MERGED)

    def test_target_from_standard_input_goes_to_file_named_dash(self):
        self.write("m.yaml", MERGE_FILE)
        r = self.run_lorvex("-f", "-", "-g", "m.yaml", stdin=TARGET.encode())
        self.assertEqual(r.status, 0, r.err)
        # The display that follows reads the exhausted standard input.
        self.assertEqual(r.out, b"[]\n\n")
        self.assertEqual(self.read("-"), MERGED)
        self.assertEqual(mode_of(self.path("-")), 0o666 & ~process_umask())

    def test_symlink_target_stays_a_link(self):
        self.write("real/list.yaml", TARGET, mode=0o600)
        os.symlink("real/list.yaml", self.path("todo.yaml"))
        self.write("m.yaml", MERGE_FILE)
        r = self.merge()
        self.assertEqual(r.status, 0, r.err)
        self.assertTrue(os.path.islink(self.path("todo.yaml")))
        self.assertEqual(os.readlink(self.path("todo.yaml")), "real/list.yaml")
        self.assertEqual(self.read("real/list.yaml"), MERGED)
        self.assertEqual(mode_of(self.path("real/list.yaml")), 0o600)
        self.assertEqual(os.listdir(self.path("real")), ["list.yaml"])

    def test_temporary_directory_on_another_file_system(self):
        shm = "/dev/shm"
        if not os.path.isdir(shm) or os.stat(shm).st_dev == os.stat(self.dir).st_dev:
            self.skip_missing("no second file system at hand")
        tmpdir = os.path.join(shm, "lorvex-e2e-%d" % os.getpid())
        os.mkdir(tmpdir)
        self.addCleanup(shutil.rmtree, tmpdir, True)
        self.write("todo.yaml", TARGET, mode=0o640)
        self.write("m.yaml", MERGE_FILE)
        r = self.merge(env={"TMPDIR": tmpdir})
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(self.read("todo.yaml"), MERGED)
        self.assertEqual(mode_of(self.path("todo.yaml")), 0o640)
        self.assertEqual(os.listdir(tmpdir), [])

    def test_temporary_directory_names(self):
        self.write("todo.yaml", TARGET)
        self.write("m.yaml", MERGE_FILE)
        r = self.merge("-dry", env={"TMPDIR": self.tmp + "/"})
        self.assertRegex(r.log_messages()[0],
                         "^would've moved " + re.escape(self.tmp) + r"/tmp\d+\.yaml to ")

        def ours():
            return {n for n in os.listdir("/tmp") if TEMP_NAME.match(n)}

        before = ours()
        r = self.merge("-dry", env={"TMPDIR": ""})
        m = re.match(r"^would've moved (/tmp/tmp\d+\.yaml) to ", r.log_messages()[0])
        self.assertIsNotNone(m, r.err)
        os.remove(m.group(1))
        r = self.merge(env={"TMPDIR": ""})
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(self.read("todo.yaml"), MERGED)
        self.assertEqual(ours() - before, set())


    def test_killed_merges_leave_nothing_in_the_temporary_directory(self):
        # A target large enough that a merge takes a while to read, verify
        # and install; each round kills one run at a random moment.
        big = "todo:\n" + "".join("- item %d\n" % i for i in range(60000))
        self.write("todo.yaml", big)
        self.write("m.yaml", "todo: [merged]\n")
        merged = big + "- merged\nscheduled: []\ndone: []\n"
        started = time.monotonic()
        r = self.merge("-root", "done")
        duration = time.monotonic() - started
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(self.read("todo.yaml"), merged)
        rng = random.Random(99)
        figures = {"killed": 0, "finished": 0}
        for k in range(50):
            self.write("todo.yaml", big)
            dry = rng.random() < 0.5
            run = start_lorvex(self, "-f", "todo.yaml", "-g", "m.yaml", "-root", "done",
                               *(["-dry"] if dry else []))
            time.sleep(rng.uniform(0, duration * 1.2))
            run.proc.send_signal(signal.SIGKILL)
            r = run.finish()
            killed = r.status == -signal.SIGKILL
            figures["killed" if killed else "finished"] += 1
            what = "round %d (%s, %s)" % (k, "dry" if dry else "merge",
                                          "killed" if killed else "finished")
            self.assert_only_announced_result(r, dry and not killed, what, dry=dry)
            self.assertIn(self.read("todo.yaml"), (big, big if dry else merged), what)
            self.assertEqual(sorted(os.listdir(self.dir)), ["m.yaml", "tmp", "todo.yaml"], what)
        print("\nkilled merges: %(killed)d killed, %(finished)d finished" % figures,
              file=sys.stderr)

    def assert_only_announced_result(self, r, finished_dry, what, dry=False):
        """TMPDIR holds nothing but the result file of a dry run that said
        where it is; a run killed after that line keeps it too."""
        left = os.listdir(self.tmp)
        announced = re.search(r"would've moved (\S+) to ", r.err.decode())
        if finished_dry:
            self.assertEqual(r.status, 0, r.err)
            self.assertIsNotNone(announced, what)
        if announced:
            self.assertEqual(left, [os.path.basename(announced.group(1))], what)
            os.remove(announced.group(1))
        elif left and dry:
            # Killed between naming its result and saying so: the result is
            # the dry run's own, and it is whole (it is named only then).
            self.assertEqual(len(left), 1, what)
            self.assertRegex(left[0], RESULT_NAME)
            with open(os.path.join(self.tmp, left[0])) as f:
                self.assertTrue(f.read().endswith("\ndone: []\n"), what)
            os.remove(os.path.join(self.tmp, left[0]))
        else:
            self.assertEqual(left, [], what)

    def test_dry_run_killed_while_writing_its_result_leaves_nothing(self):
        # Each run is killed as soon as its result file appears, before the
        # log line that names it: no half-written file may stay.
        big = "todo:\n" + "".join("- item %d\n" % i for i in range(60000))
        self.write("todo.yaml", big)
        self.write("m.yaml", "todo: [merged]\n")
        for k in range(5):
            run = start_lorvex(self, "-f", "todo.yaml", "-g", "m.yaml", "-dry", "-root", "done")
            deadline = time.monotonic() + 30
            while not any(RESULT_NAME.match(n) for n in os.listdir(self.tmp)):
                self.assertLess(time.monotonic(), deadline)
                if run.proc.poll() is not None:
                    break
            run.proc.send_signal(signal.SIGKILL)
            r = run.finish()
            self.assert_only_announced_result(r, r.status == 0, "run %d" % k, dry=True)

    def test_install_into_a_list_replaced_meanwhile_keeps_the_result(self):
        self.write("todo.yaml", TARGET)
        self.write("m.yaml", MERGE_FILE)
        replacement = "todo: [replaced]\n"
        paused = start_paused(self, "-f", "todo.yaml", "-g", "m.yaml")
        paused.wait_paused()
        self.write("new.yaml", replacement)
        os.rename(self.path("new.yaml"), self.path("todo.yaml"))
        paused.go()
        r = paused.finish()
        [kept] = os.listdir(self.tmp)
        self.assertRegex(kept, RESULT_NAME)
        self.assertEqual(self.panic_line(r),
                         "panic: rewrite todo.yaml: the list was replaced meanwhile by another "
                         "file; nothing was written (the merged list is kept in %s)"
                         % os.path.join(self.tmp, kept))
        self.assertEqual(self.read("todo.yaml"), replacement)
        with open(os.path.join(self.tmp, kept)) as f:
            self.assertEqual(f.read(), MERGED)
        self.assertEqual(mode_of(os.path.join(self.tmp, kept)), 0o600)


if __name__ == "__main__":
    unittest.main()

"""Runs at the same time on one list: merges, refreshing displays and edits
never lose each other's items, a run waits for the list's lock and says so,
and a lock never outlives its run."""

import contextlib
import fcntl
import os
import select
import shutil
import signal
import sys
import time
import unittest

from harness import (BIN, LorvexTest, list_sections, needs, open_state_home, start_lorvex,
                     start_paused, wait_for_path)

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
CAN_DROP_ROOT = os.geteuid() == 0 and shutil.which("setpriv") is not None

WAITING = "waiting for another run to finish with %s"

# The stand-in editor: appends $EDIT_ITEM to the first copy, creates
# $EDIT_SIGNAL and waits until $EDIT_WAIT exists, so that the test decides
# what happens while the editor is open.
EDITOR = """#!%s
import os, sys, time
files = sys.argv[2:]
with open(files[0], "a") as f:
    f.write("- %%s\\n" %% os.environ["EDIT_ITEM"])
open(os.environ["EDIT_SIGNAL"], "w").close()
while not os.path.exists(os.environ["EDIT_WAIT"]):
    time.sleep(0.005)
""" % sys.executable

# Children started behind this gate wait until the file named by their first
# argument exists, so that all of them begin at nearly the same moment.
GATE = ["sh", "-c", 'while [ ! -e "$0" ]; do :; done; exec "$@"']


def due(text):
    return "- todo: %s\n  schedule: \"0\"\n  ts: 1646467623\n" % text


WAITING_ITEM = "- todo: waiting\n  schedule: 2999-01-01\n  ts: 1646467623\n"


@contextlib.contextmanager
def locked(path):
    """Holds the lock every rewriting run takes: flock on the list file."""
    fd = os.open(path, os.O_RDONLY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield fd
    finally:
        os.close(fd)


def is_locked(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(fd)


def read_line(stream, timeout):
    """One line of a child's pipe, or None when none comes in time."""
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline() if ready else None


def message(line):
    """A log line without its date and time."""
    text = line.decode().rstrip("\n")
    return text[20:] if len(text) >= 20 and text[4] == "/" else text


class ConcurrencyBase(LorvexTest):
    def setUp(self):
        super().setUp()
        self.state = open_state_home(self)
        self.bin = self.path("bin")
        os.mkdir(self.bin)
        with open(os.path.join(self.bin, "vim"), "w") as f:
            f.write(EDITOR)
        os.chmod(os.path.join(self.bin, "vim"), 0o755)
        self.env["PATH"] = self.bin + ":" + self.env["PATH"]

    def sections(self, name):
        return list_sections(self.read(name))

    def assert_only(self, directory, names):
        self.assertEqual(sorted(os.listdir(self.path(directory))), sorted(names))

    def assert_tmp_empty(self):
        """Nothing in TMPDIR but the editing directories that edits keep."""
        for name in os.listdir(self.tmp):
            self.assertRegex(name, r"^edit-lorvex-\d+$")
            shutil.rmtree(os.path.join(self.tmp, name))

    def shown(self, content):
        """What a display of a list holding `content` prints."""
        self.write("shown/t.yaml", content)
        r = self.run_lorvex("-f", "shown/t.yaml", "-dry")
        self.assertEqual(r.status, 0, r.err)
        return r.out

    def edit_env(self, item, signal_name, wait_name):
        return {"EDIT_ITEM": item, "EDIT_SIGNAL": self.path(signal_name),
                "EDIT_WAIT": self.path(wait_name)}

    def start_all(self, runs, prefix=(), binary=None):
        """Starts every argument list behind one gate, then opens it."""
        gate = self.path("gate-%d" % time.monotonic_ns())
        started = [start_lorvex(self, *args, prefix=list(prefix) + GATE + [gate], binary=binary)
                   for args in runs]
        open(gate, "w").close()
        results = [s.finish() for s in started]
        os.remove(gate)
        return results

    def race(self, rounds, merges, displays, due_items, prefix=(), binary=None, mkdir=None):
        """Rounds of merges of one new item each racing refreshing displays,
        each round on a fresh list; returns (rounds, items, lost)."""
        items = lost = 0
        for r in range(rounds):
            d = "r%d" % r
            (mkdir or os.mkdir)(self.path(d))
            dues = ["due %d.%d" % (r, i) for i in range(due_items)]
            scheduled = "".join(due(t) for t in dues) + WAITING_ITEM
            self.write(d + "/t.yaml", "todo: [base]\nscheduled:\n" + scheduled, mode=0o666)
            merged = ["merged %d.%d" % (r, i) for i in range(merges)]
            runs = []
            for i, text in enumerate(merged):
                self.write("%s/m%d.yaml" % (d, i), "todo: [%s]\n" % text, mode=0o644)
                runs.append(["-f", self.path(d, "t.yaml"), "-g", self.path(d, "m%d.yaml" % i)])
            runs += [["-f", self.path(d, "t.yaml")]] * displays
            results = self.start_all(runs, prefix=prefix, binary=binary)
            for args, res in zip(runs, results):
                self.assertEqual(res.status, 0, (args, res.err))
            after = self.sections(d + "/t.yaml")
            want = ["base"] + merged + dues
            items += len(want)
            lost += sum(1 for text in want if text not in after["todo"])
            self.assertEqual(len(after["todo"]), len(set(after["todo"])), "round %d" % r)
            self.assertLessEqual(set(after["todo"]), set(want), "round %d" % r)
            self.assertEqual(after["scheduled"], ["waiting"], "round %d" % r)
            self.assert_only(d, ["t.yaml"] + ["m%d.yaml" % i for i in range(merges)])
            self.assert_tmp_empty()
        return rounds, items, lost


class ConcurrencyTest(ConcurrencyBase):
    def test_concurrent_merges_keep_every_item(self):
        figures = self.race(rounds=8, merges=10, displays=0, due_items=0)
        print("\nmerges: %d rounds, %d items, %d lost" % figures, file=sys.stderr)
        self.assertEqual(figures[2], 0, "%d rounds, %d items, %d lost" % figures)

    def test_merges_racing_refreshing_displays_keep_every_item(self):
        figures = self.race(rounds=8, merges=8, displays=8, due_items=6)
        print("\nmerges and displays: %d rounds, %d items, %d lost" % figures, file=sys.stderr)
        self.assertEqual(figures[2], 0, "%d rounds, %d items, %d lost" % figures)

    def test_merge_while_the_editor_is_open_is_kept(self):
        self.write("d/t.yaml", "todo: [first, second]\nscheduled:\n" + WAITING_ITEM)
        self.write("m.yaml", "todo: [merged]\n")
        editing = start_lorvex(self, "-e", "-f", "d/t.yaml",
                               env=self.edit_env("from the editor", "editing", "merged"))
        wait_for_path(self.path("editing"), editing.proc)
        # No lock is held while the editor is open: the merge goes through.
        r = start_lorvex(self, "-f", "d/t.yaml", "-g", "m.yaml").finish(timeout=10)
        self.assertEqual((r.status, r.err), (0, b""))
        open(self.path("merged"), "w").close()
        r = editing.finish()
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages(),
                         ["d/t.yaml was changed while it was edited: kept 1 item from the other run, "
                          "0 conflicts"])
        self.assertEqual(self.sections("d/t.yaml"),
                         {"todo": ["first", "second", "from the editor", "merged"],
                          "scheduled": ["waiting"], "done": []})
        self.assertEqual(r.out, b"- first\n- second\n- from the editor\n- merged\n\n")
        self.assert_only("d", ["t.yaml"])

    def test_two_edits_at_once_lose_nothing(self):
        self.write("d/t.yaml", "todo: [first]\n")
        a = start_lorvex(self, "-e", "-f", "d/t.yaml", env=self.edit_env("by a", "a-open", "both"))
        b = start_lorvex(self, "-e", "-f", "d/t.yaml", env=self.edit_env("by b", "b-open", "both"))
        wait_for_path(self.path("a-open"), a.proc)
        wait_for_path(self.path("b-open"), b.proc)
        open(self.path("both"), "w").close()
        results = [a.finish(), b.finish()]
        for r in results:
            self.assertEqual(r.status, 0, r.err)
        # The second write-back finds the first one's item and keeps it.
        logs = sorted(m for r in results for m in r.log_messages())
        self.assertEqual(logs,
                         ["d/t.yaml was changed while it was edited: kept 1 item from the other run, "
                          "0 conflicts"])
        todo = self.sections("d/t.yaml")["todo"]
        self.assertEqual(todo[0], "first")
        self.assertEqual(sorted(todo[1:]), ["by a", "by b"])
        self.assert_only("d", ["t.yaml"])

    def test_rewriting_runs_wait_for_the_lock_and_say_so(self):
        self.write("m.yaml", "todo: [merged]\n")
        open(self.path("go"), "w").close()
        cases = [
            (["-f", "d/t.yaml"], ["a", "due"]),
            (["-f", "d/t.yaml", "-g", "m.yaml"], ["a", "merged", "due"]),
            (["-e", "-f", "d/t.yaml"], ["a", "edited", "due"]),
        ]
        for args, todo in cases:
            with self.subTest(args=args):
                before = "todo: [a]\nscheduled:\n" + due("due")
                self.write("d/t.yaml", before)
                with locked(self.path("d/t.yaml")):
                    started = time.monotonic()
                    run = start_lorvex(self, *args, env=self.edit_env("edited", "open", "go"))
                    line = read_line(run.proc.stderr, 10)
                    waited = time.monotonic() - started
                    self.assertIsNotNone(line, "no waiting line within 10 s")
                    self.assertEqual(message(line), WAITING % "d/t.yaml")
                    self.assertGreaterEqual(waited, 1.0)
                    # Still waiting, and nothing written yet.
                    self.assertIsNone(read_line(run.proc.stderr, 0.2))
                    self.assertIsNone(run.proc.poll())
                    self.assertEqual(self.read("d/t.yaml"), before)
                r = run.finish(timeout=10)
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(self.sections("d/t.yaml")["todo"], todo)
                self.assertNotIn(WAITING % "d/t.yaml", r.log_messages())
                self.assert_only("d", ["t.yaml"])
                self.assert_tmp_empty()

    def test_runs_that_write_nothing_are_not_held_up(self):
        self.write("m.yaml", "todo: [merged]\n")
        open(self.path("go"), "w").close()
        due_list = "todo: [a]\nscheduled:\n" + due("due")
        quiet_list = "todo: [a]\nscheduled:\n" + WAITING_ITEM
        cases = [
            (due_list, ["-f", "d/t.yaml", "-dry"]),
            (quiet_list, ["-f", "d/t.yaml"]),
            (due_list, ["-f", "d/t.yaml", "-g", "m.yaml", "-dry"]),
            (due_list, ["-e", "-dry", "-f", "d/t.yaml"]),
            (quiet_list, ["-f", "d"]),
        ]
        for content, args in cases:
            with self.subTest(args=args):
                self.write("d/t.yaml", content)
                with locked(self.path("d/t.yaml")):
                    r = start_lorvex(self, *args,
                                     env=self.edit_env("edited", "open", "go")).finish(timeout=10)
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(r.out, b"- a\n- todo: due\n  schedule: \"0\"\n\n"
                                 if content == due_list else b"- a\n\n")
                self.assertEqual([m for m in r.log_messages()
                                  if not m.startswith("would've moved ")], [])
                self.assertEqual(self.read("d/t.yaml"), content)
                self.assert_only("d", ["t.yaml"])
                if "-g" in args:
                    [result] = os.listdir(self.tmp)
                    os.remove(os.path.join(self.tmp, result))
                self.assert_tmp_empty()

    def test_a_killed_run_blocks_nobody(self):
        self.write("m.yaml", "todo: [merged]\n")
        before = "todo: [a]\nscheduled:\n" + due("due")
        for args in (["-f", "d/t.yaml"], ["-f", "d/t.yaml", "-g", "m.yaml"]):
            with self.subTest(args=args):
                self.write("d/t.yaml", before)
                paused = start_paused(self, *args)
                paused.wait_paused()
                self.assertTrue(is_locked(self.path("d/t.yaml")))
                paused.proc.send_signal(signal.SIGKILL)
                self.assertEqual(paused.finish().status, -signal.SIGKILL)
                self.assertFalse(is_locked(self.path("d/t.yaml")))
                self.assertEqual(self.read("d/t.yaml"), before)
                r = start_lorvex(self, *args).finish(timeout=10)
                self.assertEqual(r.status, 0, r.err)
                self.assertNotIn(WAITING % "d/t.yaml", r.log_messages())
                self.assertNotEqual(self.read("d/t.yaml"), before)
                self.assert_only("d", ["t.yaml"])
                self.assert_tmp_empty()

    def test_a_file_replaced_while_waiting_is_locked_and_read_afresh(self):
        self.write("m.yaml", "todo: [merged]\n")
        replacement_due = "todo: [a, replaced]\nscheduled:\n" + due("due") + due("new due")
        replacement_quiet = "todo: [a, replaced]\nscheduled:\n" + WAITING_ITEM
        cases = [
            # (arguments, replacement, todo afterwards, rewritten)
            (["-f", "d/t.yaml"], replacement_due, ["a", "replaced", "due", "new due"], True),
            (["-f", "d/t.yaml"], replacement_quiet, ["a", "replaced"], False),
            (["-f", "d/t.yaml", "-g", "m.yaml"], replacement_quiet, ["a", "replaced", "merged"],
             True),
        ]
        for args, replacement, todo, rewritten in cases:
            with self.subTest(args=args, replacement=replacement):
                self.write("d/t.yaml", "todo: [a]\nscheduled:\n" + due("due"))
                with locked(self.path("d/t.yaml")):
                    run = start_lorvex(self, *args)
                    line = read_line(run.proc.stderr, 10)
                    self.assertEqual(message(line or b""), WAITING % "d/t.yaml")
                    self.write("d/new.yaml", replacement)
                    os.rename(self.path("d/new.yaml"), self.path("d/t.yaml"))
                r = run.finish(timeout=10)
                self.assertEqual(r.status, 0, r.err)
                # The run shows what it read under the lock: the replacement.
                self.assertEqual(r.out, self.shown(self.read("d/t.yaml")))
                if rewritten:
                    self.assertEqual(sorted(self.sections("d/t.yaml")["todo"]), sorted(todo))
                else:
                    self.assertEqual(self.read("d/t.yaml"), replacement)
                self.assert_only("d", ["t.yaml"])
                self.assert_tmp_empty()

    def test_directory_targets_are_locked_one_at_a_time(self):
        self.write("d/a.yaml", "todo: [a]\nscheduled:\n" + due("due a"))
        self.write("d/b.yaml", "todo: [b]\nscheduled:\n" + due("due b"))
        with locked(self.path("d/b.yaml")):
            run = start_lorvex(self, "-f", "d")
            self.assertEqual(message(read_line(run.proc.stderr, 10) or b""), "refreshing d/a.yaml")
            self.assertEqual(message(read_line(run.proc.stderr, 10) or b""),
                             WAITING % "d/b.yaml")
            # a is done and let go while the run waits for b.
            self.assertEqual(self.sections("d/a.yaml")["todo"], ["a", "due a"])
            self.assertFalse(is_locked(self.path("d/a.yaml")))
        r = run.finish(timeout=10)
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages(), ["refreshing d/b.yaml"])
        self.assertEqual(self.sections("d/b.yaml")["todo"], ["b", "due b"])
        self.assert_only("d", ["a.yaml", "b.yaml"])
        self.assert_tmp_empty()

    def test_list_reached_through_a_symbolic_link(self):
        self.write("real/t.yaml", "todo: [a]\nscheduled:\n" + due("due"), mode=0o640)
        os.mkdir(self.path("d"))
        os.symlink("../real/t.yaml", self.path("d/link.yaml"))
        # The lock is on the file the link leads to.
        with locked(self.path("real/t.yaml")):
            run = start_lorvex(self, "-f", "d/link.yaml")
            line = read_line(run.proc.stderr, 10)
            self.assertEqual(message(line or b""), WAITING % "d/link.yaml")
        r = run.finish(timeout=10)
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(self.sections("real/t.yaml")["todo"], ["a", "due"])
        self.assertEqual(os.readlink(self.path("d/link.yaml")), "../real/t.yaml")
        runs = []
        for i in range(8):
            self.write("m%d.yaml" % i, "todo: [merged %d]\n" % i)
            runs.append(["-f", "d/link.yaml", "-g", "m%d.yaml" % i])
        for res in self.start_all(runs):
            self.assertEqual(res.status, 0, res.err)
        self.assertEqual(sorted(self.sections("real/t.yaml")["todo"]),
                         ["a", "due"] + ["merged %d" % i for i in range(8)])
        self.assertEqual(os.readlink(self.path("d/link.yaml")), "../real/t.yaml")
        self.assertEqual(os.stat(self.path("real/t.yaml")).st_mode & 0o777, 0o640)
        self.assert_only("d", ["link.yaml"])
        self.assert_only("real", ["t.yaml"])
        self.assert_tmp_empty()


@needs(CAN_DROP_ROOT, "needs root and setpriv to run as another user")
class ReadOnlyDirectoryTest(ConcurrencyBase):
    """As nobody, on lists in directories nobody may not write into: every
    rewrite goes in place."""

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        os.chmod(self.tmp, 0o777)
        self.nobody_bin = self.path("lorvex")
        shutil.copy(BIN, self.nobody_bin)
        os.chmod(self.nobody_bin, 0o755)

    def test_waits_for_the_lock_and_rewrites_in_place(self):
        os.mkdir(self.path("d"))
        p = self.write("d/t.yaml", "todo: [a]\nscheduled:\n" + due("due"), mode=0o666)
        os.chmod(self.path("d"), 0o555)
        ino = os.stat(p).st_ino
        with locked(p):
            run = start_lorvex(self, "-f", p, prefix=NOBODY, binary=self.nobody_bin)
            line = read_line(run.proc.stderr, 10)
            self.assertEqual(message(line or b""), WAITING % p)
        r = run.finish(timeout=10)
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(self.sections("d/t.yaml")["todo"], ["a", "due"])
        self.assertEqual(os.stat(p).st_ino, ino)
        self.assert_only("d", ["t.yaml"])
        self.assert_tmp_empty()

    def test_merges_racing_displays_in_place(self):
        def read_only_dir(path):
            # Root still writes the lists into it; nobody may not.
            os.mkdir(path)
            os.chmod(path, 0o555)

        figures = self.race(rounds=4, merges=8, displays=4, due_items=4, prefix=NOBODY,
                            binary=self.nobody_bin, mkdir=read_only_dir)
        print("\nin place, as nobody: %d rounds, %d items, %d lost" % figures, file=sys.stderr)
        self.assertEqual(figures[2], 0, "%d rounds, %d items, %d lost" % figures)


if __name__ == "__main__":
    unittest.main()

"""Signals at the edges of a run: Ctrl-C while the editor is open, a signal
the moment the work thread starts, a signal pending when an install fails,
and the crash report."""

import fcntl
import os
import resource
import signal
import subprocess
import sys
import termios
import time
import unittest

from harness import (BIN, PAUSED_BIN, LorvexTest, child_env, install_editor, list_sections,
                     start_paused, wait_for_path)

DUE_LIST = "todo: [a]\nscheduled:\n- todo: due\n  schedule: \"0\"\n  ts: 1646467623\n"

# The stand-in editor takes Ctrl-C and Ctrl-\ as keys, as vim does: it
# records each in $EDIT_KEYS, and after $EDIT_COUNT of them appends an item
# to the first copy and exits 0.
EDITOR = """#!%s
import os, signal, sys, time
files = sys.argv[2:]
keys = []
def key(sig, frame):
    keys.append(sig)
    with open(os.environ["EDIT_KEYS"], "a") as f:
        f.write("%%d\\n" %% sig)
signal.signal(signal.SIGINT, key)
signal.signal(signal.SIGQUIT, key)
open(os.environ["EDIT_READY"], "w").close()
while len(keys) < int(os.environ["EDIT_COUNT"]):
    time.sleep(0.005)
with open(files[0], "a") as f:
    f.write("- typed after the keys\\n")
""" % sys.executable


class EditorTerminalTest(LorvexTest):
    """Ctrl-C and Ctrl-\\ on the terminal while the editor is open are the
    editor's; lorvex writes the edit back when the editor ends well."""

    def setUp(self):
        super().setUp()
        install_editor(self, EDITOR)

    def run_on_terminal(self, keys):
        """Runs an edit of t.yaml on a new pseudo-terminal (standard input
        and output), typing `keys` once the editor is open; returns the
        status, what reached the terminal and standard error."""
        master, slave = os.openpty()

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        env = child_env(self.env, {"EDIT_KEYS": self.path("keys"), "EDIT_READY": self.path("ready"),
                                   "EDIT_COUNT": str(len(keys)), "LORVEX_TEST_NO_TERMINAL": None})
        proc = subprocess.Popen([BIN, "-e", "-f", "t.yaml"], cwd=self.dir, env=env, stdin=slave,
                                stdout=slave, stderr=subprocess.PIPE, preexec_fn=take_terminal)
        os.close(slave)
        shown = b""
        try:
            wait_for_path(self.path("ready"), proc)
            for taken, key in enumerate(keys, 1):
                os.write(master, key)
                # One key at a time, each taken before the next.
                deadline = time.monotonic() + 10
                while self.keys_taken() < taken and time.monotonic() < deadline:
                    time.sleep(0.005)
            err = proc.communicate(timeout=30)[1]
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # EIO: the terminal's last user is gone
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            os.close(master)
        return proc.returncode, shown, err

    def keys_taken(self):
        if not os.path.exists(self.path("keys")):
            return 0
        with open(self.path("keys")) as f:
            return len(f.read().split())

    def test_interrupt_and_quit_reach_the_editor_and_the_edit_is_written_back(self):
        self.write("t.yaml", "todo: [a]\n")
        status, shown, err = self.run_on_terminal([b"\x03", b"\x1c"])
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("keys").split(), [str(int(signal.SIGINT)),
                                                      str(int(signal.SIGQUIT))])
        self.assertEqual(list_sections(self.read("t.yaml"))["todo"], ["a", "typed after the keys"])
        # The keys echoed as the terminal shows them, then the display.
        self.assertEqual(shown, b"^C^\\- a\r\n- typed after the keys\r\n\r\n")
        self.assertEqual(err, b"")


class HeldSignalTest(LorvexTest):
    def test_signal_as_the_work_thread_starts_waits_for_the_rewrite(self):
        # The main thread pauses right after it started the work thread,
        # which pauses in its rewrite; the signal then must not end the run
        # halfway, whichever thread the kernel would pick.
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=sig):
                self.write("t.yaml", DUE_LIST)
                paused = start_paused(self, "-f", "t.yaml", env={"LORVEX_PAUSE_MAIN": "1"})
                paused.wait_paused()
                wait_for_path(os.path.join(paused.pause_dir, "main-paused"), paused.proc)
                paused.proc.send_signal(sig)
                time.sleep(0.05)
                self.assertIsNone(paused.proc.poll(), "the signal was taken at once")
                paused.go()
                r = paused.finish()
                self.assertEqual(r.status, -sig, r.err)
                self.assertEqual(r.out, b"")
                self.assertEqual(r.log_messages(), ["refreshing t.yaml"])
                self.assertEqual(list_sections(self.read("t.yaml"))["todo"], ["a", "due"])
                self.assertEqual(sorted(n for n in os.listdir(self.dir)
                                        if not n.startswith("pause-")), ["t.yaml", "tmp"])
                self.assertEqual(os.listdir(self.tmp), [])

    def test_signal_pending_at_a_failed_install_waits_for_the_kept_result(self):
        # The merge pauses in its install; the list is replaced meanwhile, so
        # the install fails. The signal that came meanwhile ends the run only
        # after the merged list is kept and the report says where.
        self.write("t.yaml", "todo: [a]\n")
        self.write("m.yaml", "todo: [merged]\n")
        paused = start_paused(self, "-f", "t.yaml", "-g", "m.yaml")
        paused.wait_paused()
        paused.proc.send_signal(signal.SIGINT)
        self.write("new.yaml", "todo: [replacement]\n")
        os.rename(self.path("new.yaml"), self.path("t.yaml"))
        paused.go()
        r = paused.finish()
        self.assertEqual(r.status, -signal.SIGINT, r.err)
        self.assertEqual(r.out, b"")
        [kept] = os.listdir(self.tmp)
        self.assertRegex(kept, r"^tmp\d+\.yaml$")
        self.assertEqual(r.err.decode(),
                         "panic: rewrite t.yaml: the list was replaced meanwhile by another file; "
                         "nothing was written (the merged list is kept in %s)\n"
                         "    writing t.yaml\n"
                         "    merge of m.yaml into t.yaml\n" % os.path.join(self.tmp, kept))
        with open(os.path.join(self.tmp, kept)) as f:
            self.assertEqual(list_sections(f.read())["todo"], ["a", "merged"])
        self.assertEqual(self.read("t.yaml"), "todo: [replacement]\n")


class FileSizeLimitTest(LorvexTest):
    def test_a_write_beyond_the_limit_fails_and_never_kills_the_run(self):
        # Without SIGXFSZ ignored, the first write beyond the limit ends the
        # run by the signal in the middle of its rewrite.
        items = "".join("- todo: item %d with some text to make it long\n" % i
                        for i in range(100))
        content = "todo:\n" + items + "scheduled:\n- todo: due\n  schedule: \"0\"\n" \
            "  ts: 1646467623\n"
        self.write("t.yaml", content)
        r = self.run_lorvex("-f", "t.yaml", limits={resource.RLIMIT_FSIZE: 4096})
        self.assertEqual((r.status, r.out), (2, b""), r.err)
        self.assertEqual(r.log_messages(), ["refreshing t.yaml",
                                            "panic: write t.yaml: file too large",
                                            "    refreshing t.yaml", "    display of t.yaml"])
        self.assertEqual(self.read("t.yaml"), content)


class CrashReportTest(LorvexTest):
    def test_crash_reports_the_steps_with_their_names_escaped(self):
        # Every control character a name can hold, the last entries of the
        # escape table included.
        name = "a\x1b\x1c\x1d\x1e\x1f\x7f.yaml"
        self.write("d/root.yaml", "todo: [r]\n")
        self.write("d/" + name, "todo: [a]\n")
        env = child_env(self.env, {"LORVEX_TEST_CRASH": "\x1f"})
        proc = subprocess.run([PAUSED_BIN, "-f", "d"], cwd=self.dir, env=env, capture_output=True,
                              timeout=60)
        self.assertEqual((proc.returncode, proc.stdout), (-signal.SIGSEGV, b""))
        err = proc.stderr.decode()
        self.assertTrue(err.startswith(
            "panic: signal: SIGSEGV\n"
            "    reading d/a\\e\\x1C\\x1D\\x1E\\x1F\\x7F.yaml\n"
            "    display of d\n"
            "call stack:\n"), err)
        # Native frames follow, and no sanitizer's report of its own.
        self.assertRegex(err.split("call stack:\n")[1], r"^\S+\(")
        self.assertNotIn("ERROR: AddressSanitizer", err)
        self.assertNotIn("runtime error", err)


if __name__ == "__main__":
    unittest.main()

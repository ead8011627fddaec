"""Standard streams as another program may leave them: closed, or
non-blocking. No file the run opens may become one of them, and a
non-blocking one is waited on, never a reason to fail or to drop a line."""

import fcntl
import os
import subprocess
import termios
import time
import unittest

from harness import BIN, LorvexTest, child_env, install_editor, list_sections

DUE_LIST = "todo: [a]\nscheduled:\n- todo: due\n  schedule: \"0\"\n  ts: 1646467623\n"
SHOWN = "- a\n- todo: due\n  schedule: \"0\"\n"


def nonblocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


def read_all(fd):
    data = b""
    while True:
        try:
            chunk = os.read(fd, 1 << 16)
        except BlockingIOError:
            time.sleep(0.01)
            continue
        if not chunk:
            return data
        data += chunk


def read_terminal(master):
    data = b""
    while True:
        try:
            chunk = os.read(master, 1 << 16)
        except OSError:  # the terminal's other end is closed
            return data
        if not chunk:
            return data
        data += chunk


class ClosedDescriptorTest(LorvexTest):
    # Each command on the due list: what it shows, leaves in the list, logs.
    REFRESHED = ["refreshing l.yaml"]
    COMMANDS = {
        "display": ([], SHOWN + "\n", ["a", "due"], REFRESHED),
        "-g": (["-g", "m.yaml"], "- a\n- m\n- todo: due\n  schedule: \"0\"\n\n", ["a", "m", "due"],
               REFRESHED),
    }

    def run_closed(self, args, closed, terminal=False):
        """Runs lorvex on l.yaml with descriptor `closed` closed; with
        `terminal`, standard input and output are a new pseudo-terminal."""
        master = None
        streams = {"stdin": subprocess.DEVNULL, "stdout": subprocess.PIPE}
        if terminal:
            master, slave = os.openpty()
            streams = {"stdin": slave, "stdout": slave}

        def child():
            if terminal:
                os.setsid()
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            os.close(closed)
        env = child_env(self.env, {"LORVEX_TEST_NO_TERMINAL": None} if terminal else None)
        proc = subprocess.Popen([BIN, "-f", "l.yaml"] + args, cwd=self.dir, env=env,
                                stderr=subprocess.PIPE, preexec_fn=child, **streams)
        if terminal:
            os.close(slave)
            shown = read_terminal(master)
            os.close(master)
            err = proc.stderr.read()
            proc.wait(timeout=60)
            proc.stderr.close()
            return proc.returncode, shown.replace(b"\r\n", b"\n"), err
        out, err = proc.communicate(timeout=60)
        return proc.returncode, out, err

    def test_a_closed_standard_descriptor_never_becomes_the_list(self):
        for name, (args, shown, todo, logged) in self.COMMANDS.items():
            for closed in (0, 1, 2):
                with self.subTest(command=name, closed=closed):
                    self.write("l.yaml", DUE_LIST)
                    self.write("m.yaml", "todo: [m]\n")
                    status, out, err = self.run_closed(args, closed)
                    self.assertEqual(status, 0, err)
                    text = self.read("l.yaml")
                    self.assertTrue(text.startswith("todo:\n"), text)
                    self.assertEqual(list_sections(text)["todo"], todo)
                    self.assertEqual(out.decode(), "" if closed == 1 else shown)
                    log = [line[20:] for line in err.decode().splitlines()]
                    self.assertEqual(log, [] if closed == 2 else logged)

    def test_an_edit_on_a_terminal_with_a_descriptor_closed(self):
        install_editor(self, "#!/bin/sh\nprintf -- '- added\\n' >> \"$2\"\n")
        for closed in (0, 1, 2):
            with self.subTest(closed=closed):
                self.write("l.yaml", DUE_LIST)
                status, out, err = self.run_closed(["-e"], closed, terminal=True)
                if closed == 2:
                    # Nothing to say, and nowhere to say it: the edit goes on.
                    self.assertEqual((status, err), (0, b""))
                    self.assertEqual(out.decode(),
                                     "- a\n- added\n- todo: due\n  schedule: \"0\"\n\n")
                    self.assertEqual(list_sections(self.read("l.yaml"))["todo"],
                                     ["a", "added", "due"])
                else:
                    # /dev/null in place of the terminal is no terminal.
                    self.assertEqual(status, 2)
                    self.assertEqual(err.decode().splitlines()[0],
                                     "panic: -e needs a terminal: standard input and output must "
                                     "be the terminal the editor runs in")
                    self.assertEqual(self.read("l.yaml"), DUE_LIST)


class NonBlockingTest(LorvexTest):
    def start(self, *args, stdin=None, stdout=None, stderr=None):
        return subprocess.Popen([BIN] + list(args), cwd=self.dir, env=child_env(self.env),
                                stdin=stdin if stdin is not None else subprocess.DEVNULL,
                                stdout=stdout if stdout is not None else subprocess.PIPE,
                                stderr=stderr if stderr is not None else subprocess.PIPE)

    def test_standard_output_is_written_whole(self):
        items = ["item %d" % i for i in range(20000)]
        self.write("big.yaml", "todo:\n" + "".join("- %s\n" % i for i in items))
        r, w = os.pipe()
        nonblocking(w)
        proc = self.start("-f", "big.yaml", "-dry", stdout=w)
        os.close(w)
        time.sleep(0.3)  # the pipe fills before anything reads it
        out = read_all(r)
        os.close(r)
        _, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(err, b"")
        self.assertEqual(out.decode(), "".join("- %s\n" % i for i in items) + "\n")

    def test_standard_input_is_waited_for(self):
        self.write("l.yaml", "todo: [a]\n")
        for args, want in ((["-f", "-", "-dry"], "- from the pipe\n\n"),
                           (["-f", "l.yaml", "-g", "-"], "- a\n- from the pipe\n\n")):
            with self.subTest(args=args):
                r, w = os.pipe()
                nonblocking(r)
                proc = self.start(*args, stdin=r)
                os.close(r)
                time.sleep(0.2)  # the run finds nothing to read yet
                os.write(w, b"todo:\n")
                time.sleep(0.2)
                os.write(w, b"- from the pipe\n")
                os.close(w)
                out, err = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, 0, err)
                self.assertEqual(out.decode(), want)

    def test_a_full_standard_error_loses_no_line(self):
        self.write("l.yaml", DUE_LIST)
        r, w = os.pipe()
        nonblocking(w)
        filled = 0
        try:
            while True:
                filled += os.write(w, b"x" * 4096)
        except BlockingIOError:
            pass
        proc = self.start("-f", "l.yaml", stderr=w)
        os.close(w)
        time.sleep(0.3)  # the run meets the full pipe
        err = read_all(r)
        os.close(r)
        out, _ = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(out.decode(), SHOWN + "\n")
        self.assertEqual(err[:filled], b"x" * filled)
        self.assertEqual([line[20:] for line in err[filled:].decode().splitlines()],
                         ["refreshing l.yaml"])


if __name__ == "__main__":
    unittest.main()

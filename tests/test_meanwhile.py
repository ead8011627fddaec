"""What another program does to a list while a run is between reading it
and installing its rewrite: a save in place, a save by rename, or only
reading it (tail -f, a pager), each with and without the exchange of two
names. A list another program changed after the run read it is never
overwritten."""

import os
import re
import time
import unittest

from harness import LorvexTest, comm_of_self, install_editor, list_sections, start_paused

DUE_LIST = "todo: [a]\nscheduled:\n- todo: due\n  schedule: \"0\"\n  ts: 1646467623\n"
OTHER = "todo: [written by another program]\n"
CHANGED = "panic: rewrite t.yaml: another program changed the list meanwhile; nothing was written"
REPLACED = ("panic: rewrite t.yaml: the list was replaced meanwhile by another file; "
            "nothing was written")
SKIPPED = ("another program has t.yaml open: its due items are shown moved, and the file is "
           "refreshed once it is closed")

COMMANDS = {
    "-g": ["-g", "m.yaml"],
    "edit": ["-e"],
    "refresh": [],
}
# What each command leaves in the list's todo section when it writes.
WRITTEN = {"-g": ["a", "merged", "due"], "edit": ["a", "added", "due"], "refresh": ["a", "due"]}


class MeanwhileTest(LorvexTest):
    def setUp(self):
        super().setUp()
        install_editor(self, "#!/bin/sh\nprintf -- '- added\\n' >> \"$2\"\n")

    def start(self, command, exchange, at_install=False):
        self.write("t.yaml", DUE_LIST)
        self.write("m.yaml", "todo: [merged]\n")
        env = {}
        if not exchange:
            env["LORVEX_NO_EXCHANGE"] = "1"
        if at_install:
            env["LORVEX_PAUSE_AT"] = "install"
        paused = start_paused(self, "-f", "t.yaml", *COMMANDS[command], env=env)
        paused.wait_paused()
        return paused

    def outcome(self, r):
        """The exit status, the log lines but the refresh's own, and the
        first line of a failure."""
        lines = [m for m in r.log_messages() if m != "refreshing t.yaml"]
        return r.status, lines

    CASES = [(command, exchange) for command in COMMANDS for exchange in (True, False)]

    def assert_failed(self, status, lines, command, text):
        """Exit 2 and the failure's line: `text`, and what -g and the edit
        would have written kept."""
        self.assertEqual(status, 2)
        if command == "-g":
            self.assertRegex(lines[0], "^" + re.escape(text + " (the merged list is kept in ") +
                             "/.*\\.yaml\\)$")
        else:
            self.assertEqual(lines[0], text)
        if command == "edit":
            self.assertRegex(lines[1], "^  the edited copies are kept in /")

    def test_a_save_in_place_meanwhile_is_never_overwritten(self):
        for command, exchange in self.CASES:
            with self.subTest(command=command, exchange=exchange):
                paused = self.start(command, exchange)
                with open(self.path("t.yaml"), "r+") as other:
                    other.truncate(0)
                    other.write(OTHER)
                paused.go()
                status, lines = self.outcome(paused.finish())
                if command == "refresh":
                    self.assertEqual((status, lines), (0, [SKIPPED]))
                else:
                    self.assert_failed(status, lines, command, CHANGED)
                self.assertEqual(self.read("t.yaml"), OTHER)

    def test_a_save_by_rename_meanwhile_is_never_overwritten(self):
        # The pause comes right before the install, every other check done.
        for command, exchange in self.CASES:
            with self.subTest(command=command, exchange=exchange):
                paused = self.start(command, exchange, at_install=True)
                self.write("saved.yaml", OTHER)
                os.rename(self.path("saved.yaml"), self.path("t.yaml"))
                paused.go()
                status, lines = self.outcome(paused.finish())
                self.assert_failed(status, lines, command, REPLACED)
                self.assertEqual(self.read("t.yaml"), OTHER)
                self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith(".lorvex")),
                                 [])

    def test_a_program_that_only_reads_holds_back_only_a_rewrite_that_cannot_exchange(self):
        for command, exchange in self.CASES:
            with self.subTest(command=command, exchange=exchange):
                paused = self.start(command, exchange)
                reader = open(self.path("t.yaml"))
                paused.go()
                if not exchange and command != "refresh":
                    time.sleep(1.5)
                    self.assertIsNone(paused.proc.poll(), "the rewrite did not wait")
                    reader.close()
                r = paused.finish()
                status, lines = self.outcome(r)
                if exchange:
                    self.assertEqual((status, lines), (0, []))
                    # The reader still reads the list as it was.
                    self.assertEqual(reader.read(), DUE_LIST)
                elif command == "refresh":
                    self.assertEqual((status, lines), (0, [SKIPPED]))
                else:
                    self.assertEqual((status, lines), (0, [
                        "waiting for another program to close t.yaml (%s, process %d)"
                        % (comm_of_self(), os.getpid())]))
                reader.close()
                want = DUE_LIST if not exchange and command == "refresh" else None
                if want:
                    self.assertEqual(self.read("t.yaml"), want)
                else:
                    self.assertEqual(list_sections(self.read("t.yaml"))["todo"], WRITTEN[command])


if __name__ == "__main__":
    unittest.main()

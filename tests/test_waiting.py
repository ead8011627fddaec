"""What holds a run up, as the manual's CONCURRENCY and DRY RUN say: a run
that only reads waits for nothing but a rewrite in place under way, and the
merge reads its merge file before it takes the first target's lock."""

import glob
import os
import re
import time
import unittest

from harness import LorvexTest, list_sections, start_lorvex, start_paused
from test_concurrency import WAITING, is_locked

DUE_LIST = "todo: [a]\nscheduled:\n- todo: due\n  schedule: \"0\"\n  ts: 1646467623\n"


class WaitingTest(LorvexTest):
    def rewrite_in_place_paused(self, name, *args, mode="1"):
        """Starts a refresh of `name` (given a second link, so rewritten in
        place), or the run of `args` on it, that pauses once the list is
        marked as under rewrite. Nothing else opens the list meanwhile: a
        rewrite that holds a lease on it would be waited for."""
        self.write(name, DUE_LIST)
        os.link(self.path(name), self.path(name + ".link"))
        paused = start_paused(self, "-f", name, *args, env={"LORVEX_PAUSE_AFTER_WRITE": mode})
        paused.wait_paused()
        return paused

    def waits(self, name, paused):
        """The lines of a run that waits for the paused one: for its lock,
        or for it to finish writing the list it holds open."""
        return (WAITING % name, "waiting for another program to finish writing %s "
                "(lorvex_paused, process %d)" % (name, paused.proc.pid))

    def assert_waits(self, run):
        """The run is still waiting after half a second: for the lock of the
        marked list (saying so after a second), or in its open of a list
        under a lease."""
        time.sleep(0.5)
        self.assertIsNone(run.proc.poll(), "the run did not wait")

    def test_dry_run_waits_for_a_rewrite_in_place_under_way(self):
        self.write("add.yaml", "todo: [merged]\n")
        paused = self.rewrite_in_place_paused("t.yaml", "-g", "add.yaml")
        dry = start_lorvex(self, "-f", "t.yaml", "-dry")
        self.assert_waits(dry)
        paused.go()
        self.assertEqual(paused.finish().status, 0)
        r = dry.finish(timeout=30)
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual([m for m in r.log_messages() if m not in self.waits("t.yaml", paused)],
                         [])
        # The list as the merge left it.
        self.assertEqual(r.out, b"- a\n- merged\n- todo: due\n  schedule: \"0\"\n\n")
        self.assertEqual(list_sections(self.read("t.yaml"))["todo"], ["a", "merged", "due"])

    def test_merge_waits_for_its_merge_file_before_it_locks_the_target(self):
        self.write("t.yaml", "todo: [base]\n")
        paused = self.rewrite_in_place_paused("m.yaml")
        merge = start_lorvex(self, "-f", "t.yaml", "-g", "m.yaml")
        self.assert_waits(merge)
        self.assertFalse(is_locked(self.path("t.yaml")), "the target is locked while it waits")
        paused.go()
        self.assertEqual(paused.finish().status, 0)
        r = merge.finish(timeout=30)
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual([m for m in r.log_messages() if m not in self.waits("m.yaml", paused)],
                         [])
        self.assertEqual(list_sections(self.read("t.yaml"))["todo"], ["base", "a", "due"])

    def test_a_save_while_a_rewrite_in_place_is_held_up_survives(self):
        # The pause lets the lease go, as the kernel does once a stopped
        # rewrite outlasts the lease-break time; an editor then saves.
        save = "todo: [saved by the editor]\n"
        paused = self.rewrite_in_place_paused("t.yaml")
        with open(self.path("t.yaml"), "r+") as editor:
            editor.truncate(0)
            editor.write(save)
        paused.go()
        r = paused.finish()
        self.assertEqual(r.status, 2, r.err)
        copies = glob.glob(self.path(".lorvex-backup-*.yaml"))
        self.assertEqual(len(copies), 1)
        self.assertEqual(r.err.decode().splitlines()[1],
                         "panic: rewrite t.yaml: another program opened the list while its rewrite "
                         "in place was held up; the list is left as it is, and its former content "
                         "is kept in " + copies[0])
        self.assertEqual(self.read("t.yaml"), save)
        self.assertEqual(self.read(os.path.basename(copies[0])), DUE_LIST)

    def test_a_reader_that_came_and_went_lets_the_held_up_rewrite_finish(self):
        paused = self.rewrite_in_place_paused("t.yaml")
        with open(self.path("t.yaml"), "rb") as reader:
            self.assertEqual(reader.read(1), b"\0")
        paused.go()
        r = paused.finish()
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(list_sections(self.read("t.yaml"))["todo"], ["a", "due"])
        self.assertEqual(glob.glob(self.path(".lorvex-*")), [])

    def test_a_directory_display_waits_for_a_leased_entry(self):
        os.mkdir(self.path("d"))
        self.write("d/b.yaml", "todo: [b]\n")
        paused = self.rewrite_in_place_paused("d/a.yaml", mode="leased")
        display = start_lorvex(self, "-f", "d")
        time.sleep(1.5)
        self.assertIsNone(display.proc.poll(), "the display did not wait")
        paused.go()
        self.assertEqual(paused.finish().status, 0)
        r = display.finish(timeout=30)
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages(), [
            "waiting for another program to finish writing d/a.yaml (lorvex_paused, process %d)"
            % paused.proc.pid])
        self.assertEqual(r.out, b"- a\n- todo: due\n  schedule: \"0\"\n- b\n\n")
        self.assertEqual(list_sections(self.read("d/a.yaml"))["todo"], ["a", "due"])


if __name__ == "__main__":
    unittest.main()

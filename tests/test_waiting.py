"""What holds a run up, as the manual's CONCURRENCY and DRY RUN say: a run
that only reads waits for nothing but a rewrite in place under way, and the
merge reads its merge file before it takes the first target's lock."""

import os
import time
import unittest

from harness import LorvexTest, list_sections, start_lorvex, start_paused
from test_concurrency import WAITING, is_locked

DUE_LIST = "todo: [a]\nscheduled:\n- todo: due\n  schedule: \"0\"\n  ts: 1646467623\n"


class WaitingTest(LorvexTest):
    def rewrite_in_place_paused(self, name, *args):
        """Starts a refresh of `name` (given a second link, so rewritten in
        place), or the run of `args` on it, that pauses once the list is
        marked as under rewrite. Nothing else opens the list meanwhile: a
        rewrite that holds a lease on it would be waited for."""
        self.write(name, DUE_LIST)
        os.link(self.path(name), self.path(name + ".link"))
        paused = start_paused(self, "-f", name, *args, env={"LORVEX_PAUSE_AFTER_WRITE": "1"})
        paused.wait_paused()
        return paused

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
        self.assertEqual([m for m in r.log_messages() if m != WAITING % "t.yaml"], [])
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
        self.assertEqual([m for m in r.log_messages() if m != WAITING % "m.yaml"], [])
        self.assertEqual(list_sections(self.read("t.yaml"))["todo"], ["base", "a", "due"])


if __name__ == "__main__":
    unittest.main()

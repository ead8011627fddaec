"""The edit's write-back when another run changed the target while the editor
was open: the edited list is merged with what that run changed."""

import os
import sys
import unittest

import test_edit
from harness import BIN, LorvexTest

STAMP = "Sat Mar  5 09:07:03 UTC 2022"


class EditMergeTest(LorvexTest):
    def setUp(self):
        super().setUp()
        os.mkdir(self.path("bin"))
        self.env["PATH"] = self.path("bin")

    def editor(self, body):
        """A stand-in editor running `body` with `files` (the copies), `put`,
        and `lorvex(*args)`, a run of the program as another run would make it
        meanwhile."""
        body = ("import subprocess\n"
                "def lorvex(*args):\n"
                "    subprocess.run([%r] + list(args), check=True, cwd=%r,\n"
                "                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
                % (BIN, self.dir)) + body
        path = self.path("bin", "vim")
        with open(path, "w") as f:
            f.write(test_edit.EDITOR.format(python=sys.executable, log=self.path("editor.log"),
                                            body=body))
        os.chmod(path, 0o755)

    def edit(self):
        r = self.run_lorvex("-e", "-f", "t.yaml")
        self.assertEqual(r.status, 0, r.err)
        return r

    def test_refresh_while_editing_keeps_the_item_that_came_due(self):
        # Two items of one text: the due one moves to todo in the refresh,
        # and neither is lost at the write-back.
        self.write("t.yaml", "todo:\n- water plants\nscheduled:\n- todo: water plants\n"
                             "  details: the ferns\n  schedule: \"0\"\n  ts: %s\n" % STAMP)
        self.editor("lorvex('-f', 't.yaml')\nput(files[0], '- water plants\\n- buy milk\\n')")
        r = self.edit()
        self.assertEqual(self.read("t.yaml"),
                         "todo:\n- water plants\n- buy milk\n- todo: water plants\n"
                         "  details: the ferns\n  schedule: \"0\"\nscheduled: []\ndone: []\n")
        self.assertEqual(r.log_messages(), [
            "t.yaml was changed while it was edited: kept 1 item from the other run, 0 conflicts",
            "t.yaml: \"water plants\" stands twice in todo: both versions of a merge conflict? "
            "lorvex -e shows both"])

    def test_merge_while_editing(self):
        self.write("t.yaml", "todo: [a, b]\n")
        self.write("other.yaml", "todo: [b, c]\ndone:\n- todo: d\n  ts: %s\n" % STAMP)
        self.editor("lorvex('-f', 't.yaml', '-g', 'other.yaml')\n"
                    "put(files[0], '- todo: a\\n  details: mine\\n- e\\n')")
        r = self.edit()
        self.assertEqual(self.read("t.yaml"),
                         "todo:\n- todo: a\n  details: mine\n- e\n- c\nscheduled: []\n"
                         "done:\n- todo: d\n  ts: %s\n" % STAMP)
        self.assertEqual(r.log_messages(), [
            "t.yaml was changed while it was edited: kept 2 items from the other run, 0 conflicts"])

    def test_edits_that_contradict_the_other_run(self):
        cases = [
            # (what the editor writes to the copy, the target as the other
            # run left it, the target afterwards, the log lines)
            ("- b\n", "todo:\n- todo: a\n  details: changed\n- b\n",
             "todo:\n- b\n- todo: a\n  details: changed\nscheduled: []\ndone: []\n",
             ["t.yaml: conflict with the other run: \"a\" (todo): deleted on our side and "
              "changed on theirs, the changed item kept",
              "t.yaml was changed while it was edited: kept 1 item from the other run, "
              "1 conflict"]),
            ("- todo: a\n  details: mine\n- b\n", "todo:\n- todo: a\n  details: theirs\n- b\n",
             "todo:\n- todo: a\n  details: mine\n- todo: a\n  details: theirs\n- b\n"
             "scheduled: []\ndone: []\n",
             ["t.yaml: conflict with the other run: \"a\" (todo): details changed on both "
              "sides, both versions kept",
              "t.yaml was changed while it was edited: kept 1 item from the other run, "
              "1 conflict",
              "t.yaml: \"a\" stands twice in todo: both versions of a merge conflict? lorvex -e "
              "shows both"]),
            # A case-only rename in the edit is the same item as the other
            # run's edit of it.
            ("- A\n- b\n", "todo:\n- todo: a\n  details: theirs\n- b\n",
             "todo:\n- todo: A\n  details: theirs\n- b\nscheduled: []\ndone: []\n",
             ["t.yaml: \"a\" (todo): renamed on our side to \"A\"",
              "t.yaml was changed while it was edited: kept 1 item from the other run, "
              "0 conflicts"]),
            # Finished meanwhile while the edit deleted it: it stays done.
            ("- b\n", "todo: [b]\ndone:\n- todo: a\n  ts: %s\n" % STAMP,
             "todo:\n- b\nscheduled: []\ndone:\n- todo: a\n  ts: %s\n" % STAMP,
             ["t.yaml: conflict with the other run: \"a\" (done): deleted on our side and "
              "changed on theirs, the changed item kept",
              "t.yaml was changed while it was edited: kept 1 item from the other run, "
              "1 conflict"]),
        ]
        for copy, meanwhile, after, log in cases:
            with self.subTest(copy=copy, meanwhile=meanwhile):
                self.write("t.yaml", "todo: [a, b]\n")
                self.editor("put(files[0], %r)\nput(%r, %r)" % (copy, self.path("t.yaml"),
                                                                meanwhile))
                r = self.edit()
                self.assertEqual(self.read("t.yaml"), after)
                self.assertEqual(r.log_messages(), log)

    def test_target_removed_while_editing_gets_the_document_as_read(self):
        self.write("t.yaml", "todo: [a]\nscheduled:\n- todo: s\n  schedule: 2999-01-01\n"
                             "  ts: %s\ndone:\n- todo: d\n  ts: %s\n" % (STAMP, STAMP))
        self.editor("os.remove(%r)\nput(files[0], '- a\\n- new\\n')" % self.path("t.yaml"))
        r = self.edit()
        self.assertEqual(self.read("t.yaml"),
                         "todo:\n- a\n- new\nscheduled:\n- todo: s\n  schedule: \"2999-01-01\"\n"
                         "  ts: %s\ndone:\n- todo: d\n  ts: %s\n" % (STAMP, STAMP))
        self.assertEqual(r.log_messages(), [])


if __name__ == "__main__":
    unittest.main()

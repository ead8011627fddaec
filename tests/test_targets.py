"""Every step reads a target as the options made it: the entries of a
directory alike in the display and the edit, and the merge file before the
first target's lock."""

import os
import subprocess
import sys
import time
import unittest

from harness import LorvexTest, install_editor, list_sections, start_lorvex

# The stand-in editor: records that it ran, appends an item to every copy,
# and runs $EDIT_DO (Python) first when it is set.
EDITOR = """#!%s
import os, sys
open(os.environ["EDIT_RAN"], "a").close()
exec(os.environ.get("EDIT_DO", ""))
for p in sys.argv[2:]:
    with open(p, "a") as f:
        f.write("- edited\\n")
""" % sys.executable

DUE_LIST = "todo: [a]\nscheduled:\n- todo: due\n  schedule: \"0\"\n  ts: 1646467623\n"


class DirectoryEntryTest(LorvexTest):
    def setUp(self):
        super().setUp()
        install_editor(self, EDITOR)
        self.env["EDIT_RAN"] = self.path("editor-ran")

    def test_edit_refuses_what_the_display_refuses(self):
        cases = [
            ("fifo", lambda p: os.mkfifo(p)),
            ("zero", lambda p: os.symlink("/dev/zero", p)),
        ]
        for name, make in cases:
            with self.subTest(entry=name):
                self.write("d/root.yaml", "todo: [r]\n")
                make(self.path("d", name))
                first = "panic: read d/%s: not a regular file, so no list" % name
                for args, step in ((["-f", "d"], "display of d"), (["-e", "-f", "d"], "edit of d")):
                    r = self.run_lorvex(*args)
                    self.assertEqual((r.status, r.out), (2, b""), args)
                    self.assertEqual(r.err.decode(), "%s\n    reading d/%s\n    %s\n"
                                     % (first, name, step))
                self.assertFalse(os.path.exists(self.path("editor-ran")))
                self.assertEqual(self.read("d/root.yaml"), "todo: [r]\n")
                os.remove(self.path("d", name))

    def test_entry_removed_while_it_is_edited_is_skipped(self):
        self.write("d/root.yaml", "todo: [r]\n")
        self.write("d/b.yaml", "todo: [b]\n")
        r = self.run_lorvex("-e", "-f", "d", env={
            "EDIT_DO": "os.remove(%r)" % self.path("d", "b.yaml")})
        self.assertEqual(r.status, 0, r.err)
        [edit_dir] = os.listdir(self.tmp)
        self.assertEqual(r.log_messages(), [
            "d/b.yaml was removed while it was edited: its edits are kept in %s"
            % os.path.join(self.tmp, edit_dir, "b.yaml")])
        self.assertEqual(sorted(os.listdir(self.path("d"))), ["root.yaml"])
        self.assertEqual(list_sections(self.read("d/root.yaml"))["todo"], ["r", "edited"])
        self.assertEqual(r.out, b"- r\n- edited\n\n")


class MergeReadOrderTest(LorvexTest):
    def test_merge_from_an_open_standard_input_holds_no_lock(self):
        # A merge of standard input that a slow writer keeps open; a
        # refreshing display of the same list meanwhile must not wait.
        self.write("t.yaml", DUE_LIST)
        merge = start_lorvex(self, "-f", "t.yaml", "-g", "-", stdin=subprocess.PIPE)
        merge.proc.stdin.write(b"todo:\n")
        merge.proc.stdin.flush()
        time.sleep(0.1)
        r = start_lorvex(self, "-f", "t.yaml").finish(timeout=20)
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages(), ["refreshing t.yaml"])
        self.assertIsNone(merge.proc.poll(), "the merge ended before its input did")
        merge.proc.stdin.write(b"- from stdin\n")
        m = merge.finish(timeout=30)  # closes standard input
        self.assertEqual(m.status, 0, m.err)
        self.assertEqual(m.log_messages(), [])
        self.assertEqual(list_sections(self.read("t.yaml")),
                         {"todo": ["a", "due", "from stdin"], "scheduled": [], "done": []})

    def test_missing_merge_file_is_reported_before_a_missing_target(self):
        r = self.run_lorvex("-f", "t.yaml", "-g", "m.yaml")
        self.assertEqual(r.status, 2)
        self.assertEqual(r.err.decode().split("\n")[0],
                         "panic: open m.yaml: no such file or directory")


if __name__ == "__main__":
    unittest.main()

"""The display: refresh of due items, selection, filters and printing."""

import os
import stat
import subprocess
import unittest

from harness import BIN, LorvexTest, mode_of, process_umask

# One due item (due time 0) and one that never comes due (a date in 2999).
DUE_LIST = """# comment that a rewrite drops
todo:
- open item
scheduled:
- todo: due now
  schedule: "0"
  ts: Sat Mar  5 09:07:03 UTC 2022
- todo: not yet
  schedule: 2999-01-01
  ts: Sat Mar  5 09:07:03 UTC 2022
done: []
"""

REWRITTEN = """todo:
- open item
- todo: due now
  schedule: "0"
scheduled:
- todo: not yet
  schedule: "2999-01-01"
  ts: Sat Mar  5 09:07:03 UTC 2022
done: []
"""

CALM_LIST = """todo:   [calm]   # layout kept
scheduled:
- todo: later
  schedule: 2999-01-01
"""


class RefreshTest(LorvexTest):
    def test_due_item_is_brought_back_and_file_rewritten(self):
        self.write("todo.yaml", DUE_LIST, mode=0o640)
        r = self.run_lorvex("-f", "todo.yaml")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages(), ["refreshing todo.yaml"])
        self.assertEqual(r.out, b"- open item\n- todo: due now\n  schedule: \"0\"\n\n")
        self.assertEqual(self.read("todo.yaml"), REWRITTEN)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("todo.yaml")).st_mode), 0o640)
        self.assertEqual(sorted(os.listdir(self.dir)), ["tmp", "todo.yaml"])

    def test_nothing_due_leaves_file_untouched(self):
        self.write("todo.yaml", CALM_LIST)
        r = self.run_lorvex("-f", "todo.yaml")
        self.assertEqual((r.status, r.err), (0, b""))
        self.assertEqual(r.out, b"- calm\n\n")
        self.assertEqual(self.read("todo.yaml"), CALM_LIST)

    def test_dry_run_moves_in_display_only(self):
        self.write("todo.yaml", DUE_LIST)
        r = self.run_lorvex("-f", "todo.yaml", "-dry")
        self.assertEqual((r.status, r.err), (0, b""))
        self.assertEqual(r.out, b"- open item\n- todo: due now\n  schedule: \"0\"\n\n")
        self.assertEqual(self.read("todo.yaml"), DUE_LIST)
        # Not rewritten, so the scheduled items print without "ts".
        r = self.run_lorvex("-f", "todo.yaml", "-dry", "-root", "scheduled")
        self.assertEqual(r.out, b"- todo: not yet\n  schedule: \"2999-01-01\"\n\n")

    def test_symlink_stays_a_link(self):
        self.write("real/list.yaml", DUE_LIST)
        os.symlink("real/list.yaml", self.path("todo.yaml"))
        r = self.run_lorvex("-f", "todo.yaml")
        self.assertEqual(r.status, 0, r.err)
        self.assertTrue(os.path.islink(self.path("todo.yaml")))
        self.assertEqual(self.read("real/list.yaml"), REWRITTEN)
        self.assertEqual(os.listdir(self.path("real")), ["list.yaml"])

    def test_standard_input_is_written_to_a_file_named_dash(self):
        r = self.run_lorvex("-f", "-", stdin=DUE_LIST.encode())
        self.assertEqual(r.log_messages(), ["refreshing -"])
        self.assertEqual(self.read("-"), REWRITTEN)
        # Created with 0666 less the umask, as any list the tool creates.
        self.assertEqual(mode_of(self.path("-")), 0o666 & ~process_umask())

    def test_read_only_file_fails_and_stays(self):
        if os.geteuid() == 0:
            self.skipTest("root writes read-only files; covered by the reliability tests")
        self.write("todo.yaml", DUE_LIST, mode=0o444)
        r = self.run_lorvex("-f", "todo.yaml")
        self.assertEqual(r.status, 2)
        self.assertTrue(r.err.decode().find("panic: open todo.yaml: permission denied") >= 0)
        self.assertEqual(self.read("todo.yaml"), DUE_LIST)

    def test_parse_error_in_second_target(self):
        self.write("d/a.yaml", DUE_LIST)
        self.write("d/b.yaml", "todo: [unclosed\n")
        r = self.run_lorvex("-f", "d")
        self.assertEqual(r.status, 2)
        self.assertEqual(r.out, b"")
        lines = r.log_messages()
        self.assertEqual(lines[0], "refreshing d/a.yaml")
        self.assertTrue(lines[1].startswith("panic: yaml: line "), lines[1])
        self.assertEqual(self.read("d/a.yaml"), REWRITTEN)

    def test_output_write_error_is_reported(self):
        self.write("todo.yaml", "todo: [a]\n")
        with open("/dev/full", "wb") as full:
            proc = subprocess.run([BIN, "-f", "todo.yaml"], stdout=full, stderr=subprocess.PIPE,
                                  cwd=self.dir, env=self.env)
        self.assertEqual(proc.returncode, 2)
        self.assertTrue(proc.stderr.startswith(
            b"panic: write /dev/stdout: no space left on device\n"), proc.stderr)

    def test_closed_pipe_ends_quietly(self):
        items = "".join("- item %d\n" % i for i in range(200000))
        self.write("todo.yaml", "todo:\n" + items)
        proc = subprocess.run("'%s' -f todo.yaml | head -c 10 >/dev/null" % BIN, shell=True,
                              cwd=self.dir, env=self.env, stderr=subprocess.PIPE)
        self.assertEqual(proc.stderr, b"")


TWO_TARGETS = {
    "d/root.yaml": """todo:
- todo: shared
  details: from root
  tags: home
- todo: Buy MILK
  tags: shop,home
scheduled:
- todo: came due
  schedule: "0"
  tags: home
  ts: Sat Mar  5 09:07:03 UTC 2022
done:
- todo: finished
  ts: Sat Mar  5 09:07:03 UTC 2022
""",
    "d/work.yaml": """todo:
- todo: shared
  details: from work
- todo: report
  tags: work
  subtasks:
  - todo: ask about the milk
    tags: home
scheduled:
- todo: waiting
  schedule: 2999-01-01
  ts: Sat Mar  5 09:07:03 UTC 2022
""",
}


class SelectionTest(LorvexTest):
    def setUp(self):
        super().setUp()
        for name, content in TWO_TARGETS.items():
            self.write(name, content)

    def display(self, *args):
        r = self.run_lorvex("-f", "d", "-dry", *args)
        self.assertEqual(r.status, 0, r.err)
        return r.out.decode()

    def test_selection_words(self):
        # The due item joins its own target's todo list before the next
        # target is merged; in a dry run no item shows a timestamp.
        todo = ("- todo: shared\n  details: from root\n  tags: home\n"
                "- todo: Buy MILK\n  tags: shop,home\n"
                "- todo: came due\n  schedule: \"0\"\n  tags: home\n"
                "- todo: report\n  tags: work\n  subtasks:\n  - todo: ask about the milk\n"
                "    tags: home\n\n")
        self.assertEqual(self.display(), todo)
        self.assertEqual(self.display("-root", "done"), "- finished\n\n")
        self.assertEqual(self.display("-root", "scheduled"),
                         "- todo: waiting\n  schedule: \"2999-01-01\"\n\n")
        # Any other word prints the whole document, unfiltered; writing it
        # gives the scheduled and done items their "ts", none of the todo ones.
        whole = ("todo:\n" + todo[:-1] +
                 "scheduled:\n- todo: waiting\n  schedule: \"2999-01-01\"\n"
                 "  ts: Sat Mar  5 09:07:03 UTC 2022\n"
                 "done:\n- todo: finished\n  ts: Sat Mar  5 09:07:03 UTC 2022\n\n")
        self.assertEqual(self.display("-root", "Todo", "-tags", "nothing", "-search", "nothing"),
                         whole)

    def test_tag_filter(self):
        cases = [
            ("home", ["shared", "Buy MILK", "came due"]),
            ("hom", ["shared", "Buy MILK", "came due"]),
            ("home,-shop", ["shared", "came due"]),
            ("-home", ["report"]),
            ("", ["shared", "Buy MILK", "came due", "report"]),
            ("-", []),
            ("--", []),
            ("work,home", []),
        ]
        for tags, texts in cases:
            with self.subTest(tags=tags):
                out = self.display("-tags", tags)
                got = [line[len("- todo: "):] for line in out.splitlines()
                       if line.startswith("- todo: ")]
                self.assertEqual(got, texts)

    def test_search(self):
        cases = [
            ("milk", ["Buy MILK", "report"]),
            ("MILK", ["Buy MILK", "report"]),
            ("from work", []),  # the later target's "shared" lost the merge
            ("false", ["shared", "Buy MILK", "came due", "report"]),
            ("1646471223", ["came due"]),
            ("{ask about the milk  ", ["report"]),
        ]
        for search, texts in cases:
            with self.subTest(search=search):
                out = self.display("-search", search)
                got = [line[len("- todo: "):] for line in out.splitlines()
                       if line.startswith("- todo: ")]
                self.assertEqual(got, texts)

    def test_search_folds_unicode_case(self):
        self.write("u.yaml", "todo:\n- ÄRGER mit Σ\n- other\n")
        r = self.run_lorvex("-f", "u.yaml", "-search", "ärger MIT σ")
        self.assertEqual(r.out.decode(), "- ÄRGER mit Σ\n\n")

    def test_timestamps_after_refresh(self):
        r = self.run_lorvex("-f", "d", "-root", "scheduled")
        self.assertEqual(r.log_messages(), ["refreshing d/root.yaml"])
        # work.yaml was not rewritten: its item shows no "ts".
        self.assertEqual(r.out, b"- todo: waiting\n  schedule: \"2999-01-01\"\n\n")
        r = self.run_lorvex("-f", "d", "-root", "done")
        self.assertEqual(r.out, b"- finished\n\n")


# A list of about 9 MiB (done items of 1,000 bytes each): a display that
# rewrites nothing gives the bytes of one so large back as it parses them.
LARGE_DONE = b"done:\n" + b"".join(
    b"- todo: finished item %05d %s\n  ts: Sat Mar  5 09:07:03 UTC 2022\n" % (i, b"w" * 950)
    for i in range(9500))
LARGE_TAIL_LINE = 19002  # the first line after LARGE_DONE


class LargeListTest(LorvexTest):
    """What comes near the end of a large list, after most of its bytes were
    given back, reads as it does in a display that keeps them: a document
    that needs reading again whole gives the same items and the same
    errors. Standard input, which cannot be read again, keeps its bytes."""

    def test_end_of_a_large_list(self):
        line = LARGE_TAIL_LINE
        cases = [
            ("plain", b"todo:\n- last\nnotes: x\n", 0, b"- last\n\n",
             b'todo.yaml line %d: the key "notes" names no field and is ignored: its value '
             b"is not kept when the file is rewritten\n" % (line + 2)),
            ("alias", b"todo:\n- &last final item\n- *last\n- other\n", 0,
             b"- final item\n- other\n\n", b""),
            ("tab", b"todo:\n- a\n\t- b\n", 2, b"",
             b"panic: yaml: line %d: found a tab character that violates indentation\n"
             b"  line %d is indented with a tab: YAML indents with spaces only\n"
             b"    parsing todo.yaml\n    display of todo.yaml\n" % (line + 2, line + 2)),
            ("unclosed", b"todo: [a, b\n", 2, b"",
             b"panic: yaml: line %d: did not find expected ',' or ']'\n"
             b"    parsing todo.yaml\n    display of todo.yaml\n" % line),
        ]
        for name, tail, status, out, err in cases:
            content = LARGE_DONE + tail
            self.assertGreater(len(content), 9 << 20)
            self.write("todo.yaml", content)
            runs = [("-f", "todo.yaml", b"", err)]
            if name == "alias":
                runs.append(("-f", "-", content, err))
            for flag, path, stdin, want in runs:
                with self.subTest(name, path=path):
                    r = self.run_lorvex("-dry", "-root", "todo", flag, path, stdin=stdin)
                    self.assertEqual(r.status, status)
                    self.assertEqual(r.out, out)
                    self.assertEqual(r.log_messages(), want.decode().splitlines())
            self.assertEqual(self.read("todo.yaml").encode(), content)

if __name__ == "__main__":
    unittest.main()

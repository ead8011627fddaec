"""Options, usage listing, targets and the failure report of the program."""

import os
import resource
import subprocess
import unittest

from harness import BIN, LorvexTest

USAGE = (
    "Usage of lorvex:\n"
    "  -dry\n    \tdry run\n"
    "  -e\tedit file\n"
    "  -f string\n    \t($LORVEX_FILE) path to yaml file or dir (starting with root then"
    " alphabetical for dir){default}\n"
    "  -g string\n    \tpath to yaml file to merge into -f (modifies f)\n"
    "  -root string\n    \tpath to pretty print ([all todo scheduled done]) (default \"todo\")\n"
    "  -search string\n    \tfts case insensitive\n"
    "  -tags string\n    \tcsv of all tags to find, -tag to invert\n"
)


def usage(default=' (default "./todo.yaml")'):
    return USAGE.replace("{default}", default)


class OptionsTest(LorvexTest):
    def test_help_prints_usage_and_exits_zero(self):
        for flag in ("-h", "-help", "--h", "--help"):
            with self.subTest(flag=flag):
                r = self.run_lorvex(flag, argv0="lorvex")
                self.assertEqual(r.status, 0)
                self.assertEqual(r.out, b"")
                self.assertEqual(r.err.decode(), usage())

    def test_usage_default_follows_lorvex_file(self):
        cases = [
            ({"LORVEX_FILE": None}, ' (default "./todo.yaml")'),
            ({"LORVEX_FILE": "lists"}, ' (default "lists")'),
            ({"LORVEX_FILE": ""}, ""),
        ]
        for env, default in cases:
            with self.subTest(env=env):
                r = self.run_lorvex("-h", argv0="lorvex", env=env)
                self.assertEqual(r.err.decode(), usage(default))

    def test_usage_shows_argument_zero_as_invoked(self):
        r = self.run_lorvex("-h", argv0="./bin/lv")
        self.assertTrue(r.err.decode().startswith("Usage of ./bin/lv:\n  -dry\n"))

    def test_option_errors(self):
        cases = [
            (["-x"], "flag provided but not defined: -x"),
            (["--x=1"], "flag provided but not defined: -x"),
            (["---f"], "bad flag syntax: ---f"),
            (["-=x"], "bad flag syntax: -=x"),
            (["-f"], "flag needs an argument: -f"),
            (["-dry=maybe"], 'invalid boolean value "maybe" for -dry: parse error'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.run_lorvex(*args, argv0="lorvex")
                self.assertEqual(r.status, 2)
                self.assertEqual(r.out, b"")
                self.assertEqual(r.err.decode(), message + "\n" + usage())

    def test_parsing_stops_at_first_non_option(self):
        self.write("todo.yaml", "todo:\n- a\n")
        # "extra" stops the parsing, so -e never reaches the parser.
        r = self.run_lorvex("extra", "-e")
        self.assertEqual((r.status, r.out), (0, b"- a\n\n"))
        r = self.run_lorvex("-dry", "--", "-e")
        self.assertEqual((r.status, r.out), (0, b"- a\n\n"))

    def test_text_option_takes_next_argument_whatever_it_looks_like(self):
        r = self.run_lorvex("-f", "-", "-root", "-dry", stdin=b"todo: [x]\n")
        # -root took "-dry" as its value, which selects the whole document.
        self.assertEqual(r.status, 0)
        self.assertEqual(r.out, b"todo:\n- x\nscheduled: []\ndone: []\n\n")

    def test_last_value_wins(self):
        self.write("a.yaml", "todo: [a]\n")
        self.write("b.yaml", "todo: [b]\n")
        r = self.run_lorvex("-f", "a.yaml", "--f=b.yaml")
        self.assertEqual(r.out, b"- b\n\n")


class TargetsTest(LorvexTest):
    def test_missing_default_file_panics(self):
        r = self.run_lorvex(env={"LORVEX_FILE": None})
        self.assertEqual(r.status, 2)
        self.assertEqual(r.out, b"")
        err = r.err.decode()
        self.assertTrue(err.startswith(
            "panic: open ./todo.yaml: no such file or directory\n"), err)
        self.assertTrue(err.endswith("\n    display of ./todo.yaml\n"), err)

    def test_lorvex_file_names_the_target(self):
        self.write("mine.yaml", "todo: [from env]\n")
        r = self.run_lorvex(env={"LORVEX_FILE": "mine.yaml"})
        self.assertEqual(r.out, b"- from env\n\n")
        r = self.run_lorvex("-f", "none.yaml", env={"LORVEX_FILE": "mine.yaml"})
        self.assertTrue(r.err.decode().startswith("panic: open none.yaml: no such file"))

    def test_empty_lorvex_file_is_the_empty_path(self):
        r = self.run_lorvex(env={"LORVEX_FILE": ""})
        self.assertEqual(r.status, 2)
        self.assertTrue(r.err.decode().startswith("panic: open : no such file or directory\n"))

    def test_directory_order(self):
        d = self.path("d")
        os.makedirs(os.path.join(d, "sub"))
        for name in ("b.yaml", "B.yaml", "a.yaml", "root.yaml", "0.yaml"):
            self.write(os.path.join("d", name), "todo: [%s]\n" % name)
        self.write("d/sub/x.yaml", "todo: [nested]\n")
        os.symlink("a.yaml", os.path.join(d, "link.yaml"))
        r = self.run_lorvex("-f", "./d/")
        self.assertEqual(r.status, 0, r.err)
        # root.yaml first, then byte order; the link is read like a file and its
        # item text repeats a.yaml's, so the merge keeps one.
        self.assertEqual(r.out.decode(),
                         "- root.yaml\n- 0.yaml\n- B.yaml\n- a.yaml\n- b.yaml\n\n")

    def test_symlink_to_directory_is_a_target_that_fails(self):
        os.makedirs(self.path("d", "real"))
        self.write("d/root.yaml", "todo: [r]\n")
        os.symlink("real", self.path("d", "zlink"))
        r = self.run_lorvex("-f", "d")
        self.assertEqual(r.status, 2)
        self.assertTrue(r.err.decode().startswith("panic: read d/zlink: is a directory\n"))

    def test_empty_directory_prints_empty_selection(self):
        os.mkdir(self.path("empty"))
        self.assertEqual(self.run_lorvex("-f", "empty").out, b"[]\n\n")
        self.assertEqual(self.run_lorvex("-f", "empty", "-root", "all").out,
                         b"todo: []\nscheduled: []\ndone: []\n\n")

    def test_dot_gives_bare_names(self):
        self.write("root.yaml", "todo: [x]\nscheduled:\n- todo: s\n  schedule: '0'\n")
        r = self.run_lorvex("-f", ".")
        self.assertEqual(r.log_messages(), ["refreshing root.yaml"])

    def test_standard_input(self):
        r = self.run_lorvex("-f", "-", stdin=b"todo:\n- from stdin\n")
        self.assertEqual((r.status, r.out), (0, b"- from stdin\n\n"))

    def test_directory_named_dash_is_listed(self):
        self.write("-/root.yaml", "todo: [in dir]\n")
        r = self.run_lorvex("-f", "-", stdin=b"todo: [stdin]\n")
        self.assertEqual(r.out, b"- in dir\n\n")


SWAP = b"b0VIM 9.0\x00\x00\x10\x00root\x00"  # how a vim swap file begins


class FailureReportTest(LorvexTest):
    """The failure report: the error's text, then the tool's steps, innermost first."""

    def lists(self):
        self.write("lists/home.yaml", "todo: [milk]\n")
        self.write("lists/work.yaml", "todo: [report]\n")
        # A swap file is no target; a binary file under another name is.
        self.write("lists/.home.yaml.swp", SWAP)
        self.write("lists/backup.dat", SWAP)

    def test_directory_with_a_file_that_is_no_list(self):
        self.lists()
        r = self.run_lorvex("-f", "lists")
        self.assertEqual((r.status, r.out), (2, b""))
        self.assertEqual(r.err.decode(), "panic: yaml: line 1: control characters are not allowed\n"
                         "    parsing lists/backup.dat\n"
                         "    display of lists\n")

    def test_each_command_names_its_step(self):
        self.lists()
        self.write("t.yaml", "todo: [t]\n")
        self.write("m.yaml", "- bare\n")
        cases = [
            (["-f", "lists"], "panic: yaml: line 1: control characters are not allowed",
             "    display of lists"),
            (["-f", "lists", "-e"], "panic: yaml: line 1: control characters are not allowed",
             "    edit of lists"),
            (["-f", "t.yaml", "-g", "m.yaml"],
             "panic: yaml: unmarshal errors:", "    merge of m.yaml into t.yaml"),
            (["-f", "lists", "-g", "t.yaml"],
             "panic: yaml: line 1: control characters are not allowed",
             "    merge of t.yaml into lists/backup.dat"),
        ]
        for args, first, last in cases:
            with self.subTest(args=args):
                r = self.run_lorvex(*args)
                self.assertEqual((r.status, r.out), (2, b""))
                lines = r.err.decode().split("\n")
                self.assertEqual((lines[0], lines[-2], lines[-1]), (first, last, ""), r.err)
                self.assertNotIn("call stack", r.err.decode())

    def test_bare_list_says_what_a_list_file_is(self):
        self.write("todo.yaml", "- a\n- b\n")
        r = self.run_lorvex("-f", "todo.yaml")
        self.assertEqual(r.status, 2)
        self.assertEqual(r.err.decode().split("\n")[:2], [
            "panic: yaml: unmarshal errors:",
            "  line 1: cannot unmarshal !!seq into a list file (a mapping with todo, scheduled and"
            " done): put a line \"todo:\" above the items"])

    def test_unexpected_exception_shows_native_frames(self):
        if "ASAN_OPTIONS" in os.environ:
            self.skipTest("an address-space limit and the address sanitizer do not mix")
        self.write("big.yaml", b"todo:\n" + b"- " + b"x" * (64 << 20) + b"\n")

        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (48 << 20, 48 << 20))
        proc = subprocess.run([BIN, "-f", "big.yaml"], capture_output=True, env=self.env,
                              cwd=self.dir, preexec_fn=limit, timeout=120)
        self.assertEqual((proc.returncode, proc.stdout), (2, b""))
        lines = proc.stderr.decode().split("\n")
        self.assertEqual(lines[0], "panic: std::bad_alloc")
        self.assertIn("    display of big.yaml", lines)
        self.assertIn("call stack:", lines)


class ControlCharactersTest(LorvexTest):
    """Names and content reach standard error with their control characters escaped."""

    def test_file_names(self):
        name = "a\nb\x1b[2J.yaml"
        self.write(os.path.join("d", name), "scheduled:\n- todo: s\n  schedule: '0'\n")
        r = self.run_lorvex("-f", "d")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages(), ["refreshing d/a\\nb\\e[2J.yaml"])
        r = self.run_lorvex("-f", "x\ty\x1b.yaml\n")
        self.assertEqual(r.status, 2)
        self.assertTrue(r.err.decode().startswith(
            "panic: open x\\ty\\e.yaml\\n: no such file or directory\n"
            "  there is no list at %s/x\\ty\\e.yaml\\n yet: start it with lorvex -f "
            "x\\ty\\e.yaml\\n -e or " % os.path.realpath(self.dir)), r.err)
        self.assertTrue(r.err.decode().endswith("\n    display of x\\ty\\e.yaml\\n\n"), r.err)

    def test_values_in_type_errors(self):
        self.write("todo.yaml", 'todo: "\\e[2J\\nabcdef"\ndone:\n- todo: "\\t\\r"\n  details: [x]\n'
                   'scheduled: "\\e]0;x\\a"\n')
        r = self.run_lorvex("-f", "todo.yaml")
        self.assertEqual(r.status, 2)
        self.assertEqual(r.err.decode().split("\n")[:4], [
            "panic: yaml: unmarshal errors:",
            "  line 1: cannot unmarshal !!str `\\e[2J\\nab...` into a list of items",
            "  line 4: cannot unmarshal !!seq into a text",
            "  line 5: cannot unmarshal !!str `\\e]0;x\\a` into a list of items"])


if __name__ == "__main__":
    unittest.main()

"""Installing lorvex: cmake --install (with and without DESTDIR), the
uninstall target, the man page, the shell completions and the Debian
package built by CPack.

The build directory is the one holding LORVEX_BIN; the sources are this
file's parent directory.
"""

import gzip
import os
import pty
import re
import select
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

from harness import BIN

BUILD = os.path.dirname(os.path.abspath(BIN))
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Installed path (below the prefix) -> (file in the sources, or in the build
# directory after "build:", or None; mode).
INSTALLED = {
    "bin/lorvex": (None, 0o755),
    "bin/lorvex-merge-driver": (None, 0o755),
    "bin/lorvex-add": (None, 0o755),
    "bin/lorvex-done": (None, 0o755),
    "bin/lorvex-sync": (None, 0o755),
    "share/man/man1/lorvex.1.gz": ("build:lorvex.1.gz", 0o644),
    "share/man/man1/lorvex-merge-driver.1.gz": ("build:lorvex-merge-driver.1.gz", 0o644),
    "share/bash-completion/completions/lorvex": ("completions/lorvex.bash", 0o644),
    "share/fish/vendor_completions.d/lorvex.fish": ("completions/lorvex.fish", 0o644),
    "share/doc/lorvex/README.md": ("README.md", 0o644),
    "share/doc/lorvex/copyright": ("build:copyright", 0o644),
    "share/doc/lorvex/changelog.gz": ("build:changelog.gz", 0o644),
}
for companion in ("lorvex-add", "lorvex-done", "lorvex-sync"):
    INSTALLED["share/man/man1/%s.1.gz" % companion] = ("build:%s.1.gz" % companion, 0o644)
    INSTALLED["share/bash-completion/completions/" + companion] = (
        "completions/%s.bash" % companion, 0o644)
    INSTALLED["share/fish/vendor_completions.d/%s.fish" % companion] = (
        "completions/%s.fish" % companion, 0o644)
for name in sorted(os.listdir(os.path.join(SOURCE, "examples"))):
    if name.endswith(".yaml"):
        INSTALLED["share/doc/lorvex/examples/" + name] = ("examples/" + name, 0o644)

# zsh's directory for the system's packages, and for every other prefix.
ZSH_SYSTEM = "share/zsh/vendor-completions/_lorvex"
ZSH_OTHER = "share/zsh/site-functions/_lorvex"


def installed(system):
    """INSTALLED with the zsh completion where an install to /usr, or elsewhere, puts it."""
    files = dict(INSTALLED)
    for name in ("_lorvex", "_lorvex-add", "_lorvex-done", "_lorvex-sync"):
        zsh_dir = os.path.dirname(ZSH_SYSTEM if system else ZSH_OTHER)
        files[zsh_dir + "/" + name] = ("completions/" + name, 0o644)
    return files


def source_path(source):
    if source.startswith("build:"):
        return os.path.join(BUILD, source[len("build:"):])
    return os.path.join(SOURCE, source)

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES",
            "EXIT STATUS", "EXAMPLES", "SEE ALSO"]


def cache_entry(name):
    """A value of the build directory's CMakeCache.txt, or None."""
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"%s(:[A-Z]+)?=(.*)$" % re.escape(name), line.rstrip("\n"))
            if m:
                return m.group(2)
    return None


def release_date():
    """The date of the latest changelog entry, as YYYY-MM-DD."""
    with open(os.path.join(SOURCE, "packaging", "changelog"), encoding="utf-8") as f:
        text = f.read()
    day, month, year = re.search(r"(?m)^ -- .*>  \w\w\w, (\d\d) (\w\w\w) (\d{4}) ", text).groups()
    months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
    return "%s-%02d-%s" % (year, months.index(month) + 1, day)


CMAKE = cache_entry("CMAKE_COMMAND") or shutil.which("cmake")
CPACK = cache_entry("CMAKE_CPACK_COMMAND") or shutil.which("cpack")
VERSION = cache_entry("CMAKE_PROJECT_VERSION")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def contents(directory):
    """The files of a directory by name, with their texts."""
    return {name: read(os.path.join(directory, name)) for name in os.listdir(directory)}


def run(argv, env=None, unset=(), check=True, **kwargs):
    environment = dict(os.environ)
    environment.update(env or {})
    for key in unset:
        environment.pop(key, None)
    proc = subprocess.run(argv, env=environment, capture_output=True, text=True,
                          timeout=300, **kwargs)
    if check and proc.returncode != 0:
        raise AssertionError("%s failed with status %d:\n%s%s" % (
            " ".join(argv), proc.returncode, proc.stdout, proc.stderr))
    return proc


class InstallTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lorvex-install-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def check_tree(self, prefix, system):
        """Every file is installed, with its mode and the content of its source,
        and nothing else."""
        files = installed(system)
        for rel, (source, mode) in files.items():
            path = os.path.join(prefix, rel)
            self.assertTrue(os.path.isfile(path), "not installed: " + rel)
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode, rel)
            if source is not None:
                with open(path, "rb") as a, open(source_path(source), "rb") as b:
                    self.assertEqual(a.read(), b.read(), rel + " differs from " + source)
        found = {os.path.relpath(os.path.join(root, f), prefix)
                 for root, _, names in os.walk(prefix) for f in names}
        self.assertEqual(found, set(files))

    def check_program(self, lorvex, examples):
        proc = run([lorvex, "-h"], check=False)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(proc.stderr.startswith("Usage of " + lorvex + ":\n"), proc.stderr)
        for option in ("-dry", "-e", "-f", "-g", "-root", "-search", "-tags"):
            self.assertIn("\n  " + option, proc.stderr)
        # The shipped examples are list files the program reads; -dry leaves
        # them as they are.
        proc = run([lorvex, "-f", examples, "-dry", "-root", "all"], check=False,
                   env={"TZ": "UTC", "TMPDIR": self.dir})
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(proc.stdout.startswith("todo:\n"), proc.stdout)
        self.assertIn("\nscheduled:", proc.stdout)
        self.assertIn("\ndone:", proc.stdout)

    def check_man(self, page):
        if not shutil.which("man"):
            return
        proc = run(["man", "--warnings", "-l", page], check=False,
                   env={"MANWIDTH": "80", "MANPAGER": "cat", "PAGER": "cat",
                        "LC_ALL": "C.UTF-8"})
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, "", "man warns about " + page)
        for section in SECTIONS:
            self.assertRegex(proc.stdout, r"(?m)^%s$" % re.escape(section))
        self.assertIn("lorvex - keep todo lists in YAML files", proc.stdout)
        # The footer: the project's version and the release date.
        footer = proc.stdout.rstrip("\n").split("\n")[-1].split()
        self.assertEqual(footer, ["lorvex", VERSION, release_date(), "LORVEX(1)"])
        # Running text is filled without wide gaps (justification adds a
        # space or two, an unbreakable phrase would add many).
        merging = proc.stdout[proc.stdout.index("\nMERGING\n"):proc.stdout.index("\nEDITING\n")]
        for line in merging.splitlines():
            self.assertNotRegex(line.strip(), "    ", line)

    def check_driver_man(self, page):
        """The merge driver's page renders without warnings, with its sections."""
        if not shutil.which("man"):
            return
        proc = run(["man", "--warnings", "-l", page], check=False,
                   env={"MANWIDTH": "80", "MANPAGER": "cat", "PAGER": "cat",
                        "LC_ALL": "C.UTF-8"})
        self.assertEqual((proc.returncode, proc.stderr), (0, ""), "man warns about " + page)
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "MERGING", "EXIT STATUS",
                        "SEE ALSO"):
            self.assertRegex(proc.stdout, r"(?m)^%s$" % re.escape(section))
        self.assertIn("lorvex-merge-driver - merge two versions of a lorvex list file",
                      proc.stdout)
        footer = proc.stdout.rstrip("\n").split("\n")[-1].split()
        self.assertEqual(footer, ["lorvex", VERSION, release_date(), "LORVEX-MERGE-DRIVER(1)"])

    def check_driver(self, driver):
        """The installed driver runs: a wrong call fails with its usage."""
        proc = run([driver], check=False)
        self.assertEqual(proc.returncode, 2)
        self.assertIn("usage: lorvex-merge-driver BASE OURS THEIRS [PATH]", proc.stderr)

    def check_companions(self, bindir, mandir=None):
        """The installed companions run: -h shows their usage, and each adds
        to or finishes in a list; their man pages render without warnings."""
        lists = os.path.join(self.dir, "companion-lists")
        os.makedirs(lists, exist_ok=True)
        env = {"TZ": "UTC", "LORVEX_FILE": os.path.join(lists, "todo.yaml")}
        for name, option in (("lorvex-add", "-schedule"), ("lorvex-done", "-list"),
                             ("lorvex-sync", "-setup")):
            proc = run([os.path.join(bindir, name), "-h"], check=False)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertIn("\n  %s" % option, proc.stderr)
        run([os.path.join(bindir, "lorvex-add"), "buy", "bread"], env=env)
        run([os.path.join(bindir, "lorvex-done"), "bread"], env=env)
        self.assertRegex(read(env["LORVEX_FILE"]), r"^todo: \[\]\nscheduled: \[\]\ndone:\n"
                                                   r"- todo: buy bread\n  ts: ")
        if mandir is None or not shutil.which("man"):
            return
        for name, title in (("lorvex-add", "add an item to a lorvex list"),
                            ("lorvex-done", "finish an item of a lorvex todo list"),
                            ("lorvex-sync", "commit, pull and push the lorvex lists of a git "
                                            "work tree")):
            proc = run(["man", "--warnings", "-l", os.path.join(mandir, name + ".1.gz")],
                       check=False, env={"MANWIDTH": "80", "MANPAGER": "cat", "PAGER": "cat",
                                         "LC_ALL": "C.UTF-8"})
            self.assertEqual((proc.returncode, proc.stderr), (0, ""), "man warns about " + name)
            self.assertIn("%s - %s" % (name, title), proc.stdout)
            for section in ("SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "MESSAGES"):
                self.assertRegex(proc.stdout, r"(?m)^%s$" % section)
            footer = proc.stdout.rstrip("\n").split("\n")[-1].split()
            self.assertEqual(footer, ["lorvex", VERSION, release_date(), name.upper() + "(1)"])

    def uninstall(self, env=None):
        run([CMAKE, "--build", BUILD, "--target", "uninstall"], env=env, unset=("DESTDIR",))

    def test_install_with_prefix_then_uninstall(self):
        prefix = os.path.join(self.dir, "usr")
        run([CMAKE, "--install", BUILD, "--prefix", prefix], unset=("DESTDIR",))
        self.check_tree(prefix, system=False)
        self.check_program(os.path.join(prefix, "bin", "lorvex"),
                           os.path.join(prefix, "share", "doc", "lorvex", "examples"))
        self.check_man(os.path.join(prefix, "share", "man", "man1", "lorvex.1.gz"))
        self.check_driver_man(os.path.join(prefix, "share", "man", "man1",
                                           "lorvex-merge-driver.1.gz"))
        self.check_driver(os.path.join(prefix, "bin", "lorvex-merge-driver"))
        self.check_companions(os.path.join(prefix, "bin"),
                              os.path.join(prefix, "share", "man", "man1"))

        self.uninstall()
        left = [os.path.join(root, f) for root, _, files in os.walk(prefix) for f in files]
        self.assertEqual(left, [])
        self.assertFalse(os.path.exists(os.path.join(prefix, "share", "doc", "lorvex")))

    def test_install_with_destdir_then_uninstall(self):
        stage = os.path.join(self.dir, "stage")
        run([CMAKE, "--install", BUILD, "--prefix", "/usr"], env={"DESTDIR": stage})
        self.check_tree(os.path.join(stage, "usr"), system=True)
        self.assertEqual(os.listdir(stage), ["usr"])
        # The uninstall target removes the files where they were written,
        # inside DESTDIR, not below /usr.
        self.uninstall()
        left = [os.path.join(root, f) for root, _, files in os.walk(stage) for f in files]
        self.assertEqual(left, [])

    def test_stripped_install(self):
        prefix = os.path.join(self.dir, "usr")
        run([CMAKE, "--install", BUILD, "--strip", "--prefix", prefix], unset=("DESTDIR",))
        lorvex = os.path.join(prefix, "bin", "lorvex")
        if shutil.which("file"):
            self.assertIn(", stripped", run(["file", lorvex]).stdout)
        self.check_program(lorvex, os.path.join(prefix, "share", "doc", "lorvex", "examples"))
        self.uninstall()

    def test_usr_local_is_where_the_shells_look(self):
        """After an install to /usr/local, zsh and fish find their completions."""
        stage = os.path.join(self.dir, "stage")
        run([CMAKE, "--install", BUILD, "--prefix", "/usr/local"], env={"DESTDIR": stage})
        self.check_tree(os.path.join(stage, "usr", "local"), system=False)
        self.uninstall()
        zsh, fish = shutil.which("zsh"), shutil.which("fish")
        if not zsh or not fish:
            self.skipTest("zsh or fish is not installed")
        fpath = run([zsh, "-f", "-c", "print -l $fpath"]).stdout.splitlines()
        self.assertIn("/usr/local/" + os.path.dirname(ZSH_OTHER), fpath)
        self.assertIn("/usr/" + os.path.dirname(ZSH_SYSTEM), fpath)
        # fish reads the vendor directories of XDG_DATA_DIRS, as a desktop
        # session sets it; the README says what to add without it.
        paths = run([fish, "-c", "printf '%s\\n' $fish_complete_path"],
                    env={"XDG_DATA_DIRS": "/usr/local/share:/usr/share", "HOME": self.dir,
                         "XDG_CONFIG_HOME": os.path.join(self.dir, "config")}).stdout.splitlines()
        self.assertIn("/usr/local/share/fish/vendor_completions.d", paths)

    def test_changelog_is_of_the_project_version(self):
        with open(os.path.join(SOURCE, "packaging", "changelog"), encoding="utf-8") as f:
            self.assertEqual(f.readline(), "lorvex (%s) unstable; urgency=medium\n" % VERSION)
        with gzip.open(os.path.join(BUILD, "changelog.gz"), "rt", encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("lorvex (%s)" % VERSION))

    def test_man_page_source_renders_without_warnings(self):
        page = os.path.join(BUILD, "lorvex.1")
        if shutil.which("groff"):
            proc = run(["groff", "-ww", "-man", "-Tutf8", page], check=False,
                       env={"LC_ALL": "C.UTF-8"})
            self.assertEqual(proc.returncode, 0)
            self.assertEqual(proc.stderr, "")
        self.check_man(page)

    def test_companion_man_page_sources_render_without_warnings(self):
        if not shutil.which("groff"):
            self.skipTest("no groff")
        for name in ("lorvex-add", "lorvex-done", "lorvex-sync"):
            proc = run(["groff", "-ww", "-man", "-Tutf8", os.path.join(BUILD, name + ".1")],
                       check=False, env={"LC_ALL": "C.UTF-8"})
            self.assertEqual((proc.returncode, proc.stderr), (0, ""), name)

    def test_driver_man_page_source_renders_without_warnings(self):
        page = os.path.join(BUILD, "lorvex-merge-driver.1")
        if shutil.which("groff"):
            proc = run(["groff", "-ww", "-man", "-Tutf8", page], check=False,
                       env={"LC_ALL": "C.UTF-8"})
            self.assertEqual((proc.returncode, proc.stderr), (0, ""))
        self.check_driver_man(page)

    def completion_lists(self):
        """A directory of lists whose tags the completions offer after -tags."""
        lists = os.path.join(self.dir, "lists")
        os.mkdir(lists)
        with open(os.path.join(lists, "root.yaml"), "w") as f:
            f.write("todo:\n- todo: a\n  tags: home,money\n- todo: b\n  tags: 'x: y'\n"
                    "  subtasks:\n  - todo: c\n    tags: deep\n"
                    "scheduled:\n- todo: s\n  schedule: 99h\n  tags: work\n"
                    "  ts: Sat Mar  5 09:07:03 UTC 2022\n")
        with open(os.path.join(lists, "b.yaml"), "w") as f:
            f.write("done:\n- todo: d\n  tags: mail, home\n  ts: Sat Mar  5 09:07:03 UTC 2022\n")
        self.before = contents(lists)
        return lists

    def check_lists_unchanged(self, lists):
        self.assertEqual(contents(lists), self.before)

    def shell_env(self):
        """The built program first on the search path, as "lorvex"."""
        return {"PATH": BUILD + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
                "HOME": self.dir, "TZ": "UTC", "TMPDIR": self.dir}

    TAGS = ["deep", "home", "mail", "money", "work", "x: y"]

    def test_bash_completion(self):
        bash = shutil.which("bash")
        if not bash:
            self.skipTest("no bash")
        script = os.path.join(SOURCE, "completions", "lorvex.bash")
        probe = r"""
            source "$1"
            complete -p lorvex
            t() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
                  _lorvex; printf '%s|' "${COMPREPLY[@]}"; echo; }
            t lorvex -
            t lorvex -root ""
            t lorvex -root = s
            t lorvex -f li
            t lorvex extra -
            t lorvex -f lists -tags ""
            t lorvex -f lists -tags home,m
            t lorvex -f=lists -dry -tags = -w
            t lorvex -tags ""
        """
        lists = self.completion_lists()
        proc = run([bash, "-c", probe, "probe", script], cwd=self.dir, env=self.shell_env())
        self.assertEqual(proc.stdout.splitlines(), [
            "complete -F _lorvex lorvex",
            "-f|-g|-root|-tags|-search|-e|-dry|-h|",
            "all|todo|scheduled|done|",
            "scheduled|",
            "lists|",
            "|",
            "|".join(self.TAGS) + "|",
            "home,mail|home,money|",
            "-work|",
            "|",  # no ./todo.yaml: no tags
        ])
        self.check_lists_unchanged(lists)

    def zsh_complete(self, zsh, line):
        """What zsh's completion offers for `line`, typed into an interactive zsh
        with the completion on its fpath and a tab pressed at its end: every
        match that reaches compadd, one per line, with its ignored prefix."""
        matches = os.path.join(self.dir, "zsh-matches")
        open(matches, "w").close()
        setup = r"""
PS1= RPROMPT=
fpath=(%(dir)s $fpath)
autoload -Uz compinit && compinit -u -D
compadd() {
  if [[ ${(j: :)@} == *(-O|-A|-D)* ]]; then builtin compadd "$@"; return; fi
  local -a found
  builtin compadd -O found "$@"
  (( $#found )) && print -rl -- ${IPREFIX}${^found} >> %(out)s
  builtin compadd "$@"
}
lorvex_done() { print -r -- '<<done>>' >> %(out)s; exit }
comppostfuncs=(lorvex_done)
""" % {"dir": os.path.join(SOURCE, "completions"), "out": matches}
        master, slave = pty.openpty()
        env = self.shell_env()
        env["TERM"] = "dumb"
        proc = subprocess.Popen([zsh, "-f", "-i"], stdin=slave, stdout=slave, stderr=slave,
                                cwd=self.dir, env=env, start_new_session=True)
        os.close(slave)
        try:
            os.write(master, (setup + line + "\t").encode())
            deadline = time.monotonic() + 60
            while "<<done>>" not in read(matches):
                self.assertLess(time.monotonic(), deadline, "zsh completed nothing: " + line)
                if select.select([master], [], [], 0.1)[0]:
                    try:
                        os.read(master, 65536)  # keep the terminal from filling up
                    except OSError:
                        break
        finally:
            proc.kill()
            proc.wait()
            os.close(master)
        return read(matches).splitlines()[:-1]

    def test_zsh_completion(self):
        zsh = shutil.which("zsh")
        if not zsh:
            self.skipTest("no zsh (scripts/setup.sh installs it)")
        run([zsh, "-n", os.path.join(SOURCE, "completions", "_lorvex")])
        lists = self.completion_lists()
        cases = [
            ("lorvex -", ["-e", "-dry", "-h", "-f", "-g", "-root", "-tags", "-search"]),
            ("lorvex -root ", ["all", "todo", "scheduled", "done"]),
            ("lorvex -root=s", ["-root=scheduled"]),
            ("lorvex -f li", ["lists"]),
            ("lorvex -f lists -tags ", self.TAGS),
            ("lorvex -f lists -tags home,m", ["home,mail", "home,money"]),
            ("lorvex -f=lists -tags=-w", ["-tags=-work"]),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                self.assertEqual(self.zsh_complete(zsh, line), want)
        self.check_lists_unchanged(lists)

    def test_fish_completion(self):
        fish = shutil.which("fish")
        if not fish:
            self.skipTest("no fish (scripts/setup.sh installs it)")
        script = os.path.join(SOURCE, "completions", "lorvex.fish")
        run([fish, "-n", script])
        lists = self.completion_lists()
        cases = [
            ("lorvex -root ", ["all", "done", "scheduled", "todo"]),
            ("lorvex -f li", ["lists/"]),
            ("lorvex -f lists -tags ", self.TAGS),
            ("lorvex -f lists -tags home,m", ["home,mail", "home,money"]),
            ("lorvex -f=lists -tags home,-", ["home,-" + t for t in self.TAGS]),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                proc = run([fish, "--no-config", "-c", 'source $argv[1]; complete -C"$argv[2]"',
                            script, line], cwd=self.dir, env=self.shell_env())
                got = [c.split("\t")[0] for c in proc.stdout.splitlines()]
                self.assertEqual(sorted(c for c in got if not c.startswith("-") or
                                        line.endswith(",-")), want)
        proc = run([fish, "--no-config", "-c", 'source $argv[1]; complete -C"lorvex -"',
                    script], cwd=self.dir, env=self.shell_env())
        self.assertEqual(sorted(c.split("\t")[0] for c in proc.stdout.splitlines()),
                         ["-dry", "-e", "-f", "-g", "-h", "-root", "-search", "-tags"])
        self.check_lists_unchanged(lists)

    def companion_lists(self):
        """Lists whose todo texts lorvex-done completes: a directory, and
        ./todo.yaml for a line without -f."""
        lists = os.path.join(self.dir, "lists")
        os.mkdir(lists)
        with open(os.path.join(lists, "root.yaml"), "w") as f:
            f.write("todo:\n- buy milk\n- call Bob\n")
        with open(os.path.join(lists, "w.yaml"), "w") as f:
            f.write("todo:\n- pay rent\n")
        with open(os.path.join(self.dir, "todo.yaml"), "w") as f:
            f.write("todo: [here]\n")
        self.before = contents(lists)
        return lists

    def test_companion_bash_completion(self):
        bash = shutil.which("bash")
        if not bash:
            self.skipTest("no bash")
        probe = r"""
            source "$1"; source "$2"; source "$3"
            complete -p lorvex-add lorvex-done lorvex-sync
            t() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
                  "_${1//-/_}"; printf '%s|' "${COMPREPLY[@]}"; echo; }
            t lorvex-add -
            t lorvex-add -f li
            t lorvex-add buy -
            t lorvex-done -
            t lorvex-done ""
            t lorvex-done -f lists ""
            t lorvex-done -f = lists c
            t lorvex-done -f lists buy ""
            t lorvex-sync -
            t lorvex-sync -dry=
            t lorvex-sync -f li
        """
        lists = self.companion_lists()
        proc = run([bash, "-c", probe, "probe",
                    os.path.join(SOURCE, "completions", "lorvex-add.bash"),
                    os.path.join(SOURCE, "completions", "lorvex-done.bash"),
                    os.path.join(SOURCE, "completions", "lorvex-sync.bash")],
                   cwd=self.dir, env=self.shell_env())
        self.assertEqual(proc.stdout.splitlines(), [
            "complete -F _lorvex_add lorvex-add",
            "complete -F _lorvex_done lorvex-done",
            "complete -F _lorvex_sync lorvex-sync",
            "-f|-details|-tags|-schedule|-dry|-h|",
            "lists|",
            "|",
            "-f|-dry|-list|-h|",
            "here|",
            r"buy\ milk|call\ Bob|pay\ rent|",
            r"call\ Bob|",
            "|",
            "-f|-dry|-setup|-h|",
            "true|false|",
            "lists|",
        ])
        self.check_lists_unchanged(lists)

    def test_companion_zsh_completion(self):
        zsh = shutil.which("zsh")
        if not zsh:
            self.skipTest("no zsh (scripts/setup.sh installs it)")
        for name in ("_lorvex-add", "_lorvex-done", "_lorvex-sync"):
            run([zsh, "-n", os.path.join(SOURCE, "completions", name)])
        lists = self.companion_lists()
        cases = [
            ("lorvex-add -", ["-dry", "-h", "-f", "-details", "-tags", "-schedule"]),
            ("lorvex-add -f li", ["lists"]),
            ("lorvex-done -", ["-dry", "-list", "-h", "-f"]),
            ("lorvex-done -f lists ", ["buy milk", "call Bob", "pay rent"]),
            ("lorvex-done -f lists c", ["call Bob"]),
            ("lorvex-done ", ["here"]),
            ("lorvex-sync -", ["-dry", "-setup", "-h", "-f"]),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                self.assertEqual(self.zsh_complete(zsh, line), want)
        self.check_lists_unchanged(lists)

    def test_companion_fish_completion(self):
        fish = shutil.which("fish")
        if not fish:
            self.skipTest("no fish (scripts/setup.sh installs it)")
        lists = self.companion_lists()
        cases = [
            ("lorvex-add -", ["-details", "-dry", "-f", "-h", "-schedule", "-tags"]),
            ("lorvex-done -", ["-dry", "-f", "-h", "-list"]),
            ("lorvex-done -f lists ", ["buy milk", "call Bob", "pay rent"]),
            ("lorvex-done -f=lists c", ["call Bob"]),
            ("lorvex-done ", ["here"]),
            ("lorvex-sync -", ["-dry", "-f", "-h", "-setup"]),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                script = os.path.join(SOURCE, "completions", line.split()[0] + ".fish")
                run([fish, "-n", script])
                proc = run([fish, "--no-config", "-c", 'source $argv[1]; complete -C"$argv[2]"',
                            script, line], cwd=self.dir, env=self.shell_env())
                self.assertEqual(sorted(c.split("\t")[0] for c in proc.stdout.splitlines()), want)
        self.check_lists_unchanged(lists)

    def test_debian_package(self):
        if not shutil.which("dpkg-deb") or not CPACK:
            self.skipTest("no dpkg-deb or cpack")
        out = os.path.join(self.dir, "pkg")
        run([CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
             "-B", out], unset=("DESTDIR",))
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        self.assertEqual(len(debs), 1, os.listdir(out))
        deb = os.path.join(out, debs[0])

        info = run(["dpkg-deb", "--info", deb]).stdout
        fields = dict(re.findall(r"(?m)^ ([A-Za-z-]+): (.*)$", info))
        self.assertEqual(fields.get("Package"), "lorvex", info)
        self.assertEqual(fields.get("Version"), VERSION, info)
        self.assertEqual(fields.get("Section"), "utils", info)
        self.assertEqual(fields.get("Recommends"), "vim | vim-tiny", info)
        self.assertTrue(fields.get("Maintainer"), info)
        depends = fields.get("Depends", "")
        self.assertIn("libyaml", depends, info)

        root = os.path.join(self.dir, "extracted")
        run(["dpkg-deb", "-x", deb, root])
        self.check_tree(os.path.join(root, "usr"), system=True)
        lorvex = os.path.join(root, "usr", "bin", "lorvex")
        self.assertIn(", stripped", run(["file", lorvex]).stdout)
        self.check_program(lorvex, os.path.join(root, "usr", "share", "doc", "lorvex",
                                                "examples"))
        self.check_driver(os.path.join(root, "usr", "bin", "lorvex-merge-driver"))
        for program in ("lorvex-merge-driver", "lorvex-add", "lorvex-done"):
            self.assertIn(", stripped",
                          run(["file", os.path.join(root, "usr", "bin", program)]).stdout)
        self.check_companions(os.path.join(root, "usr", "bin"))
        self.check_depends_cover_libraries(lorvex, depends)
        self.check_lintian(deb)

        if os.geteuid() == 0 and os.environ.get("CI"):
            self.install_system_wide(deb)

    def check_lintian(self, deb):
        """No error and no warning; informational tags are allowed."""
        lintian = shutil.which("lintian")
        if not lintian:
            if os.environ.get("CI"):
                self.fail("lintian is not installed (scripts/setup.sh installs it)")
            return
        proc = run([lintian, "--fail-on", "error,warning", deb], check=False)
        tags = [line for line in proc.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual((proc.returncode, tags), (0, []), proc.stdout + proc.stderr)

    def check_depends_cover_libraries(self, lorvex, depends):
        """Every shared library the program loads comes from a package it depends on."""
        if not shutil.which("ldd") or not shutil.which("dpkg"):
            return
        wanted = {d.strip().split()[0] for alt in depends.split(",") for d in alt.split("|")}
        for line in run(["ldd", lorvex]).stdout.splitlines():
            m = re.match(r"\s*(\S+\.so[.0-9]*) => (\S+)", line)
            if not m:
                continue
            owners = run(["dpkg", "-S", "*/" + m.group(1)], check=False).stdout
            packages = {p.split(":")[0] for p in re.findall(r"(?m)^([^:\s]+(?::[a-z0-9]+)?):",
                                                             owners)}
            if packages:
                self.assertTrue(packages & wanted, "%s (from %s) is not in Depends: %s" % (
                    m.group(1), ", ".join(sorted(packages)), depends))

    def install_system_wide(self, deb):
        if run(["dpkg", "-s", "lorvex"], check=False).returncode == 0:
            self.skipTest("lorvex is already installed on this machine")
        try:
            run(["dpkg", "-i", deb], env={"DEBIAN_FRONTEND": "noninteractive"})
            proc = run(["/usr/bin/lorvex", "-h"], check=False)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            if shutil.which("man"):
                self.assertEqual(run(["man", "-w", "lorvex"]).stdout.strip(),
                                 "/usr/share/man/man1/lorvex.1.gz")
        finally:
            run(["dpkg", "--purge", "lorvex"], check=False)
        self.assertFalse(os.path.exists("/usr/bin/lorvex"))


if __name__ == "__main__":
    unittest.main()

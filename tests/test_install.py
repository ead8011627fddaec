"""Installing lorvex: cmake --install (with and without DESTDIR), the
uninstall target, the man page, the shell completions and the Debian
package built by CPack.

The build directory is the one holding LORVEX_BIN; the sources are this
file's parent directory.
"""

import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

from harness import BIN

BUILD = os.path.dirname(os.path.abspath(BIN))
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Installed path (below the prefix) -> (file in the sources or None, mode).
INSTALLED = {
    "bin/lorvex": (None, 0o755),
    "share/man/man1/lorvex.1": ("docs/lorvex.1", 0o644),
    "share/bash-completion/completions/lorvex": ("completions/lorvex.bash", 0o644),
    "share/zsh/vendor-completions/_lorvex": ("completions/_lorvex", 0o644),
    "share/fish/vendor_completions.d/lorvex.fish": ("completions/lorvex.fish", 0o644),
    "share/doc/lorvex/README.md": ("README.md", 0o644),
}
for name in sorted(os.listdir(os.path.join(SOURCE, "examples"))):
    if name.endswith(".yaml"):
        INSTALLED["share/doc/lorvex/examples/" + name] = ("examples/" + name, 0o644)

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


CMAKE = cache_entry("CMAKE_COMMAND") or shutil.which("cmake")
CPACK = cache_entry("CMAKE_CPACK_COMMAND") or shutil.which("cpack")
VERSION = cache_entry("CMAKE_PROJECT_VERSION")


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

    def check_tree(self, prefix):
        """Every file is installed, with its mode and the content of its source."""
        for rel, (source, mode) in INSTALLED.items():
            path = os.path.join(prefix, rel)
            self.assertTrue(os.path.isfile(path), "not installed: " + rel)
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode, rel)
            if source is not None:
                with open(path, "rb") as a, open(os.path.join(SOURCE, source), "rb") as b:
                    self.assertEqual(a.read(), b.read(), rel + " differs from " + source)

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

    def uninstall(self, env=None):
        run([CMAKE, "--build", BUILD, "--target", "uninstall"], env=env, unset=("DESTDIR",))

    def test_install_with_prefix_then_uninstall(self):
        prefix = os.path.join(self.dir, "usr")
        run([CMAKE, "--install", BUILD, "--prefix", prefix], unset=("DESTDIR",))
        self.check_tree(prefix)
        self.check_program(os.path.join(prefix, "bin", "lorvex"),
                           os.path.join(prefix, "share", "doc", "lorvex", "examples"))
        self.check_man(os.path.join(prefix, "share", "man", "man1", "lorvex.1"))

        self.uninstall()
        left = [os.path.join(root, f) for root, _, files in os.walk(prefix) for f in files]
        self.assertEqual(left, [])
        self.assertFalse(os.path.exists(os.path.join(prefix, "share", "doc", "lorvex")))

    def test_install_with_destdir_then_uninstall(self):
        stage = os.path.join(self.dir, "stage")
        run([CMAKE, "--install", BUILD, "--prefix", "/usr"], env={"DESTDIR": stage})
        self.check_tree(os.path.join(stage, "usr"))
        self.assertEqual(os.listdir(stage), ["usr"])
        # The uninstall target removes the files where they were written,
        # inside DESTDIR, not below /usr.
        self.uninstall()
        left = [os.path.join(root, f) for root, _, files in os.walk(stage) for f in files]
        self.assertEqual(left, [])

    def test_man_page_source_renders_without_warnings(self):
        page = os.path.join(SOURCE, "docs", "lorvex.1")
        if shutil.which("groff"):
            proc = run(["groff", "-ww", "-man", "-Tutf8", page], check=False,
                       env={"LC_ALL": "C.UTF-8"})
            self.assertEqual(proc.returncode, 0)
            self.assertEqual(proc.stderr, "")
        self.check_man(page)

    def test_bash_completion(self):
        bash = shutil.which("bash")
        if not bash:
            self.skipTest("no bash")
        script = os.path.join(SOURCE, "completions", "lorvex.bash")
        probe = r"""
            source "$1"
            complete -p lorvex
            t() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
                  _lorvex; echo "${COMPREPLY[*]}"; }
            t lorvex -
            t lorvex -root ""
            t lorvex -root = s
            t lorvex -f li
            t lorvex extra -
        """
        os.mkdir(os.path.join(self.dir, "lists"))
        proc = run([bash, "-c", probe, "probe", script], cwd=self.dir)
        self.assertEqual(proc.stdout.splitlines(), [
            "complete -F _lorvex lorvex",
            "-f -g -root -tags -search -e -dry -h",
            "all todo scheduled done",
            "scheduled",
            "lists",
            "",
        ])

    def test_zsh_and_fish_completions_parse(self):
        checked = 0
        for shell, name in (("zsh", "_lorvex"), ("fish", "lorvex.fish")):
            exe = shutil.which(shell)
            if exe:
                run([exe, "-n", os.path.join(SOURCE, "completions", name)])
                checked += 1
        if not checked:
            self.skipTest("neither zsh nor fish is installed")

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
        self.check_tree(os.path.join(root, "usr"))
        lorvex = os.path.join(root, "usr", "bin", "lorvex")
        self.check_program(lorvex, os.path.join(root, "usr", "share", "doc", "lorvex",
                                                "examples"))
        self.check_depends_cover_libraries(lorvex, depends)

        if os.geteuid() == 0 and os.environ.get("CI"):
            self.install_system_wide(deb)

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
                                 "/usr/share/man/man1/lorvex.1")
        finally:
            run(["dpkg", "--purge", "lorvex"], check=False)
        self.assertFalse(os.path.exists("/usr/bin/lorvex"))


if __name__ == "__main__":
    unittest.main()

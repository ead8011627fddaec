"""Runs the built lorvex binary in a scratch directory with a fixed environment."""

import json
import os
import resource
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.path.abspath(os.environ.get("LORVEX_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "build", "lorvex"))


def sanitized():
    """Whether the binary is built with AddressSanitizer, which reserves far
    more address space than any limit here allows and runs several times
    slower."""
    if not hasattr(sanitized, "answer"):
        with open(BIN, "rb") as f:
            sanitized.answer = b"__asan_init" in f.read()
    return sanitized.answer


def apply_limits(limits):
    """A function for the child that sets the resource limits `limits`
    ({resource.RLIMIT_AS: bytes, ...}) on itself; under a sanitizer without
    the address space limit and with 20 times the CPU time."""
    if not limits:
        return None
    limits = dict(limits)
    if sanitized():
        limits.pop(resource.RLIMIT_AS, None)
        if resource.RLIMIT_CPU in limits:
            limits[resource.RLIMIT_CPU] *= 20

    def preexec():
        for which, value in limits.items():
            # CPU time: the soft limit sends SIGXCPU, one second before SIGKILL.
            hard = value + 1 if which == resource.RLIMIT_CPU else value
            resource.setrlimit(which, (value, hard))
    return preexec


def mode_of(path):
    """The permission bits of the path itself (a link is not followed)."""
    return stat.S_IMODE(os.lstat(path).st_mode)


def comm_of_self():
    """The name /proc gives this process, as lorvex names a program that
    holds a list open."""
    with open("/proc/self/comm") as f:
        return f.read().rstrip("\n")


def process_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def in_ci():
    """True on the CI machine (CI=true, running as root, unshare at hand), where
    every facility a test may need (tmpfs mounts, a second user, a second file
    system) exists: a test that finds one missing there fails instead of
    skipping."""
    return (os.environ.get("CI") == "true" and os.geteuid() == 0
            and shutil.which("unshare") is not None)


def needs(available, reason):
    """Decorates a test class or method that needs a facility: without it the
    test is skipped with `reason`, except in CI (in_ci()), where it fails."""
    if available:
        return lambda obj: obj
    if not in_ci():
        return unittest.skip(reason)

    def fail(self, *args, **kwargs):
        self.fail("missing in CI: " + reason)

    def decorate(obj):
        if isinstance(obj, type):
            obj.setUp = fail
            return obj
        return fail
    return decorate


class Result:
    def __init__(self, proc):
        self.status = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    def log_messages(self):
        """Standard error's lines with the "YYYY/MM/DD HH:MM:SS " prefix removed."""
        lines = []
        for line in self.err.decode().splitlines():
            lines.append(line[20:] if len(line) >= 20 and line[4] == "/" else line)
        return lines


def open_state_home(test):
    """A state directory beside the test's, where copies of a former content
    go when a list's directory refuses them, open to the other users the
    tests run as; returns its lorvex directory."""
    home = test.dir + ".state"
    state = os.path.join(home, "lorvex")
    os.makedirs(state)
    os.chmod(home, 0o777)
    os.chmod(state, 0o777)
    test.env["XDG_STATE_HOME"] = home
    test.addCleanup(shutil.rmtree, home, True)
    return state


class LorvexTest(unittest.TestCase):
    """A test case with a scratch working directory and a clean environment."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lorvex-e2e-")
        self.tmp = os.path.join(self.dir, "tmp")
        os.mkdir(self.tmp)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "TZ": "UTC",
            "TMPDIR": self.tmp,
            "HOME": self.dir,
            # The edit runs without a terminal, its editor a stand-in: the
            # test build (EDIT_BIN) reads this, the product never does; the
            # tests of the terminal check remove it.
            "LORVEX_TEST_NO_TERMINAL": "1",
        }
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                self.env[key] = os.environ[key]

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def skip_missing(self, reason):
        """skipTest for a missing facility, but a failure in CI (in_ci())."""
        if in_ci():
            self.fail("missing in CI: " + reason)
        self.skipTest(reason)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, content, mode=None):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
        if mode is not None:
            os.chmod(p, mode)
        return p

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read().decode()

    def run_lorvex(self, *args, stdin=b"", env=None, argv0=None, cwd=None, limits=None):
        """Runs the program; `limits` are resource limits for it
        (apply_limits)."""
        environment = dict(self.env)
        if env:
            for k, v in env.items():
                if v is None:
                    environment.pop(k, None)
                else:
                    environment[k] = v
        argv = [argv0 or BIN] + list(args)
        # An edit over pipes needs the test build's terminal seam.
        binary = EDIT_BIN if "-e" in args else BIN
        proc = subprocess.run(argv, executable=binary, input=stdin, capture_output=True,
                              env=environment, cwd=cwd or self.dir, timeout=120,
                              preexec_fn=apply_limits(limits))
        return Result(proc)


PAUSED_BIN = os.path.abspath(os.environ.get("LORVEX_PAUSED_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "build", "lorvex_paused"))


# The test build that runs the edit without a terminal when
# LORVEX_TEST_NO_TERMINAL is set; otherwise it is the product as it is.
EDIT_BIN = PAUSED_BIN


def install_editor(test, script, name="vim"):
    """Installs `script` as the editor `name` in the test's own bin
    directory, which goes first on the test's PATH."""
    bindir = test.path("bin")
    os.makedirs(bindir, exist_ok=True)
    with open(os.path.join(bindir, name), "w") as f:
        f.write(script)
    os.chmod(os.path.join(bindir, name), 0o755)
    test.env["PATH"] = bindir + ":" + test.env["PATH"]


def wait_for_path(path, proc=None, timeout=30):
    """Waits until `path` exists; fails when `proc` ends first or time runs out."""
    deadline = time.monotonic() + timeout
    while not os.path.lexists(path):
        if proc is not None and proc.poll() is not None:
            raise AssertionError("process ended (status %s) before %s appeared"
                                 % (proc.returncode, path))
        if time.monotonic() > deadline:
            raise AssertionError("%s did not appear within %d s" % (path, timeout))
        time.sleep(0.005)


def child_env(base, env=None):
    """`base` with `env` applied: a value of None removes the variable."""
    environment = dict(base)
    for k, v in (env or {}).items():
        if v is None:
            environment.pop(k, None)
        else:
            environment[k] = v
    return environment


class Started:
    """A run started in the background, its output collected at the end."""

    def __init__(self, proc):
        self.proc = proc

    def finish(self, timeout=60):
        out, err = self.proc.communicate(timeout=timeout)
        return Result(subprocess.CompletedProcess(self.proc.args, self.proc.returncode,
                                                  out, err))


class PausedRun(Started):
    """A run of the pausing build, which stops right before a rewrite first
    opens a file for writing, holding the list's lock, until go()."""

    def __init__(self, proc, pause_dir):
        super().__init__(proc)
        self.pause_dir = pause_dir

    def wait_paused(self, timeout=30):
        wait_for_path(os.path.join(self.pause_dir, "paused"), self.proc, timeout)

    def go(self):
        with open(os.path.join(self.pause_dir, "go"), "w"):
            pass


def start_lorvex(test, *args, env=None, binary=None, prefix=(), cwd=None, stdin=None):
    """Starts lorvex in the background; standard output and error are piped."""
    argv = list(prefix) + [binary or (EDIT_BIN if "-e" in args else BIN)] + list(args)
    proc = subprocess.Popen(argv, cwd=cwd or test.dir, env=child_env(test.env, env),
                            stdin=subprocess.DEVNULL if stdin is None else stdin,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return Started(proc)


def start_paused(test, *args, env=None, binary=None, prefix=(), cwd=None):
    """Starts the pausing build with a fresh pause directory."""
    pause_dir = tempfile.mkdtemp(prefix="pause-", dir=test.dir)
    os.chmod(pause_dir, 0o777)
    environment = dict(env or {})
    environment["LORVEX_PAUSE_DIR"] = pause_dir
    started = start_lorvex(test, *args, env=environment, binary=binary or PAUSED_BIN,
                           prefix=prefix, cwd=cwd)
    return PausedRun(started.proc, pause_dir)


def list_sections(text):
    """The item texts of each top-level list of a document as the program
    writes it ("todo:", then "- text" or "- todo: text" lines)."""
    sections, current = {}, None
    for line in text.splitlines():
        if not line.startswith((" ", "-")):
            key, _, rest = line.partition(":")
            current = sections.setdefault(key, [])
            if rest.strip() not in ("", "[]"):
                raise ValueError("unexpected flow list in %r" % line)
        elif line.startswith("- todo: "):
            current.append(line[len("- todo: "):])
        elif line.startswith("- "):
            current.append(line[2:])
    return sections


class EditorTest(LorvexTest):
    """A test whose runs find a stand-in "vim" first on PATH: the script
    EDITOR_SCRIPT of the test class, formatted with the python that runs it,
    the log it appends a JSON line to on each start, and the `body` of the
    test, which sees its count of starts as `n`."""

    EDITOR_SCRIPT = None

    def setUp(self):
        super().setUp()
        self.bin = self.path("bin")
        os.mkdir(self.bin)
        self.log = self.path("editor.log")
        self.env["PATH"] = self.bin

    def editor(self, body="", name="vim", directory=None):
        path = os.path.join(directory or self.bin, name)
        with open(path, "w") as f:
            f.write(self.EDITOR_SCRIPT.format(python=sys.executable, log=self.log, body=body))
        os.chmod(path, 0o755)
        return path

    def runs(self):
        """What the editor logged at each start, in order."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f]

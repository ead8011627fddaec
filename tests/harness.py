"""Runs the built lorvex binary in a scratch directory with a fixed environment."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

BIN = os.environ.get("LORVEX_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "build", "lorvex")


def mode_of(path):
    """The permission bits of the path itself (a link is not followed)."""
    return stat.S_IMODE(os.lstat(path).st_mode)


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

    def run_lorvex(self, *args, stdin=b"", env=None, argv0=None, cwd=None):
        environment = dict(self.env)
        if env:
            for k, v in env.items():
                if v is None:
                    environment.pop(k, None)
                else:
                    environment[k] = v
        argv = [argv0 or BIN] + list(args)
        proc = subprocess.run(argv, executable=BIN, input=stdin, capture_output=True,
                              env=environment, cwd=cwd or self.dir, timeout=120)
        return Result(proc)

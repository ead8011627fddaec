"""Rewrites on real file systems: a full disk, a killed process, permissions
and odd targets. A list file always holds its former content or the new one,
never a cut-off one."""

import os
import random
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from harness import BIN, LorvexTest, needs

# One due item (due time 0) among items that never come due; the done items
# have no timestamp, so a rewrite stamps each of them and the file grows.
DUE_LIST = ("todo:\n- open item\nscheduled:\n"
            "- todo: due now\n  schedule: \"0\"\n  ts: Sat Mar  5 09:07:03 UTC 2022\n"
            "done:\n" + "".join("- finished %d\n" % i for i in range(40)))

def panic_line(err):
    """The failure report's first line (log lines may come before it)."""
    return next((l for l in err.splitlines() if l.startswith("panic: ")), err)


NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def _can(cmd):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def _mount_prefix():
    """How to get a private mount namespace with a tmpfs, or None: as root
    with CAP_SYS_ADMIN a plain one, else a user namespace mapping us to root."""
    probe = ["sh", "-c", "d=$(mktemp -d) && mount -t tmpfs -o size=64k tmpfs \"$d\" && "
             "umount \"$d\"; r=$?; rmdir \"$d\"; exit $r"]
    for prefix in (["unshare", "-m"], ["unshare", "-r", "-m"]):
        if shutil.which("unshare") and _can(prefix + probe):
            return prefix
    return None


MOUNT_PREFIX = _mount_prefix()
CAN_DROP_ROOT = os.geteuid() == 0 and shutil.which("setpriv") and _can(NOBODY + ["true"])


class ReliabilityTest(LorvexTest):
    def first_line(self, r):
        return panic_line(r.err.decode(errors="replace"))

    def entries(self, *parts):
        return sorted(os.listdir(self.path(*parts)))


@needs(MOUNT_PREFIX is not None, "no way to mount a tmpfs here")
class FullDiskTest(ReliabilityTest):
    """The list lives on a 64 KiB tmpfs that a filler file has filled up."""

    def run_on_full_tmpfs(self, options="size=64k", content=DUE_LIST):
        self.write("todo.yaml", content, mode=0o640)
        script = r"""
set -e
mnt="$1"; bin="$2"; work="$3"; opts="$4"
mkdir -p "$mnt"
mount -t tmpfs -o "$opts" tmpfs "$mnt"
cp "$work/todo.yaml" "$mnt/todo.yaml"
chmod 640 "$mnt/todo.yaml"
dd if=/dev/zero of="$mnt/fill" bs=1024 2>/dev/null || true
set +e
"$bin" -f "$mnt/todo.yaml" >"$work/out" 2>"$work/err"
echo $? >"$work/status"
rm -f "$mnt/fill"
cp -p "$mnt/todo.yaml" "$work/after.yaml"
ls -A "$mnt" >"$work/entries"
"""
        subprocess.run(MOUNT_PREFIX + ["sh", "-c", script, "sh", self.path("mnt"), BIN,
                                       self.dir, options],
                       check=True, env=self.env, timeout=120)
        with open(self.path("err"), "rb") as f:
            err = f.read().decode(errors="replace")
        return int(self.read("status")), err

    def assert_failed_whole(self, status, err):
        self.assertEqual(status, 2, err)
        want = "panic: write %s: no space left on device" % self.path("mnt", "todo.yaml")
        self.assertIn(want, err.splitlines())
        self.assertEqual(self.read("after.yaml"), DUE_LIST)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("after.yaml")).st_mode), 0o640)
        self.assertEqual(self.read("entries").split(), ["todo.yaml"])
        self.assertEqual(self.read("out"), "")

    def test_rewrite_without_room_fails_and_keeps_the_list(self):
        self.assert_failed_whole(*self.run_on_full_tmpfs())

    def test_no_inode_for_a_temporary_file_either(self):
        # Three inodes: the root directory, the list and the filler: no
        # temporary file can be made. The rewrite stamps 300 done items, so
        # the new text needs more pages than the old one frees.
        content = DUE_LIST + "".join("- more %d\n" % i for i in range(300))
        status, err = self.run_on_full_tmpfs("size=64k,nr_inodes=3", content)
        self.assertEqual(status, 2, err)
        self.assertIn("no space left on device", panic_line(err))
        self.assertEqual(self.read("after.yaml"), content)
        self.assertEqual(self.read("entries").split(), ["todo.yaml"])


class KilledRewriteTest(ReliabilityTest):
    """SIGKILL at random points of a 50 MB rewrite in which every scheduled
    item comes due."""

    KILLS = 16

    def make_big_list(self):
        parts = ["todo: []\nscheduled:\n"]
        size, i = 0, 0
        while size < 50 * 1024 * 1024:
            item = "- todo: item number %d\n  schedule: \"0\"\n  ts: 1646467623\n" % i
            parts.append(item)
            size += len(item)
            i += 1
        return "".join(parts).encode()

    def test_file_is_old_or_new_whatever_the_moment_of_the_kill(self):
        old = self.make_big_list()
        self.write("todo.yaml", old, mode=0o640)
        started = time.monotonic()
        r = self.run_lorvex("-f", "todo.yaml", "-root", "done")
        duration = time.monotonic() - started
        self.assertEqual(r.status, 0, r.err[-2000:])
        self.assertEqual(r.log_messages(), ["refreshing todo.yaml"])
        with open(self.path("todo.yaml"), "rb") as f:
            new = f.read()
        self.assertTrue(new.startswith(b"todo:\n- todo: item number "))
        self.assertNotEqual(new, old)

        rng = random.Random(1234)
        outcomes = {"old": 0, "new": 0}
        for k in range(self.KILLS):
            self.write("todo.yaml", old, mode=0o640)
            proc = subprocess.Popen([BIN, "-f", "todo.yaml", "-root", "done"], cwd=self.dir,
                                    env=self.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
            if k % 4 == 0:
                # Anywhere in the run, reading and parsing included.
                time.sleep(rng.uniform(0, duration))
            else:
                # Inside the rewrite: it starts with the log line.
                proc.stderr.readline()
                time.sleep(rng.uniform(0, max(duration / 4, 0.05)))
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            proc.stderr.close()
            with open(self.path("todo.yaml"), "rb") as f:
                content = f.read()
            self.assertIn(content, (old, new),
                          "kill %d left %d bytes (old %d, new %d)" %
                          (k, len(content), len(old), len(new)))
            outcomes["old" if content == old else "new"] += 1
            self.assertEqual(stat.S_IMODE(os.stat(self.path("todo.yaml")).st_mode), 0o640)
            # A killed rewrite may leave its temporary file; nothing else.
            for name in os.listdir(self.dir):
                if name not in ("todo.yaml", "tmp"):
                    self.assertTrue(name.startswith(".todo.yaml.tmp"), name)
                    os.remove(self.path(name))
        print("kills: %(old)d left the old content, %(new)d the new" % outcomes)


@needs(CAN_DROP_ROOT, "needs root and setpriv to run as another user")
class PermissionTest(ReliabilityTest):
    """Runs the program as nobody (65534), for whom permissions count."""

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        os.chmod(self.tmp, 0o777)
        # The build tree need not be reachable for nobody: use a copy.
        self.bin = self.path("lorvex")
        shutil.copy(BIN, self.bin)
        os.chmod(self.bin, 0o755)

    def run_as_nobody(self, *args):
        proc = subprocess.run(NOBODY + [self.bin] + list(args), capture_output=True,
                              env=self.env, cwd=self.dir, timeout=120)
        return proc.returncode, proc.stdout, proc.stderr.decode(errors="replace")

    def test_read_only_list_file_in_a_writable_directory(self):
        os.mkdir(self.path("d"))
        os.chown(self.path("d"), 65534, 65534)
        p = self.write("d/todo.yaml", DUE_LIST, mode=0o444)
        os.chmod(self.tmp, 0o777)
        kept = re.escape(" (the merged list is kept in %s/" % self.tmp) + r"tmp\d+\.yaml\)"
        for args, tail in ((["-f", p], ""), (["-f", p, "-g", p], kept)):
            status, out, err = self.run_as_nobody(*args)
            self.assertEqual(status, 2, err)
            self.assertRegex(panic_line(err),
                             "^" + re.escape("panic: open %s: permission denied" % p) + tail + "$")
            self.assertEqual(out, b"")
            self.assertEqual(self.read("d/todo.yaml"), DUE_LIST)
            self.assertEqual(stat.S_IMODE(os.stat(p).st_mode), 0o444)
            self.assertEqual(self.entries("d"), ["todo.yaml"])

    def test_read_only_directory_rewrites_a_writable_file_in_place(self):
        os.mkdir(self.path("d"))
        p = self.write("d/todo.yaml", DUE_LIST, mode=0o666)
        ino = os.stat(p).st_ino
        os.chmod(self.path("d"), 0o555)
        status, out, err = self.run_as_nobody("-f", p)
        self.assertEqual(status, 0, err)
        self.assertTrue(err.endswith(" refreshing %s\n" % p), err)
        self.assertEqual(out, b"- open item\n- todo: due now\n  schedule: \"0\"\n\n")
        after = self.read("d/todo.yaml")
        self.assertTrue(after.startswith("todo:\n- open item\n- todo: due now\n"), after)
        self.assertEqual(after.count("  ts: "), 40)
        self.assertEqual(os.stat(p).st_ino, ino)
        self.assertEqual(stat.S_IMODE(os.stat(p).st_mode), 0o666)
        self.assertEqual(self.entries("d"), ["todo.yaml"])

    def test_read_only_file_and_directory(self):
        os.mkdir(self.path("d"))
        p = self.write("d/todo.yaml", DUE_LIST, mode=0o444)
        os.chmod(self.path("d"), 0o555)
        status, _, err = self.run_as_nobody("-f", p)
        self.assertEqual(status, 2, err)
        self.assertEqual(panic_line(err), "panic: open %s: permission denied" % p)
        self.assertEqual(self.read("d/todo.yaml"), DUE_LIST)

    def test_unreadable_entry_of_a_target_directory(self):
        self.write("d/a.yaml", "todo: [a]\n", mode=0o644)
        self.write("d/secret.yaml", "todo: [s]\n", mode=0o600)
        self.write("d/z.yaml", DUE_LIST, mode=0o666)
        status, out, err = self.run_as_nobody("-f", "d")
        self.assertEqual(status, 2, err)
        self.assertEqual(panic_line(err), "panic: open d/secret.yaml: permission denied")
        self.assertEqual(out, b"")
        # Targets after the failing one are not touched.
        self.assertEqual(self.read("d/z.yaml"), DUE_LIST)

    def test_unlistable_directory_gives_no_targets(self):
        self.write("d/a.yaml", "todo: [a]\n", mode=0o644)
        os.chmod(self.path("d"), 0o700)
        status, out, err = self.run_as_nobody("-f", "d")
        self.assertEqual((status, out, err), (0, b"[]\n\n", ""))


class OddTargetTest(ReliabilityTest):
    def test_list_file_that_is_a_directory(self):
        os.makedirs(self.path("lists", "sub"))
        self.write("lists/a.yaml", "todo: [a]\n")
        os.symlink("sub", self.path("lists", "link"))
        self.write("base.yaml", "todo: [b]\n")
        cases = [
            # A link to a directory inside a target directory is a target.
            (["-f", "lists"], "panic: read lists/link: is a directory"),
            (["-f", "base.yaml", "-g", "lists/sub"], "panic: read lists/sub: is a directory"),
        ]
        for args, want in cases:
            r = self.run_lorvex(*args)
            self.assertEqual(r.status, 2, args)
            self.assertEqual(self.first_line(r), want, args)
            self.assertEqual(r.out, b"", args)
        self.assertEqual(self.read("base.yaml"), "todo: [b]\n")
        self.assertEqual(self.read("lists/a.yaml"), "todo: [a]\n")
        self.assertEqual(self.entries("lists"), ["a.yaml", "link", "sub"])
        self.assertEqual(os.listdir(self.tmp), [])

    def test_edit_target_that_is_a_directory(self):
        os.mkdir(self.path("bin"))
        self.write("bin/vim", "#!/bin/sh\nexit 0\n", mode=0o755)
        os.makedirs(self.path("lists", "sub"))
        os.symlink("sub", self.path("lists", "link"))
        self.write("lists/a.yaml", "todo: [a]\n")
        r = self.run_lorvex("-f", "lists", "-e", env={"PATH": self.path("bin")})
        self.assertEqual(r.status, 2, r.err)
        self.assertEqual(self.first_line(r), "panic: read lists/link: is a directory")
        self.assertEqual(self.read("lists/a.yaml"), "todo: [a]\n")

if __name__ == "__main__":
    unittest.main()

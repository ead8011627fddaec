"""Rewrites on real file systems: a full disk, a killed process, permissions
and odd targets. A list file always holds its former content or the new one,
never a cut-off one."""

import json
import os
import random
import resource
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from harness import (BIN, PAUSED_BIN, LorvexTest, comm_of_self, list_sections, needs, open_state_home,
                     start_lorvex, start_paused)

# One due item (due time 0) among items that never come due; the done items
# have no timestamp, so a rewrite stamps each of them and the file grows.
DUE_LIST = ("todo:\n- open item\nscheduled:\n"
            "- todo: due now\n  schedule: \"0\"\n  ts: Sat Mar  5 09:07:03 UTC 2022\n"
            "done:\n" + "".join("- finished %d\n" % i for i in range(40)))

# The name a rewrite gives its new file right before renaming it onto the list.
REWRITE_TEMP = r"^\.lorvex-[0-9a-f]{16}\.tmp$"


def in_ci_with(fs_name):
    """Whether CI is known to give this test the file system: a tmpfs (root
    and unshare there), not necessarily a loop device."""
    return os.environ.get("CI") == "true" and fs_name == "tmpfs"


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


BACKUP_NAME = r"^\.lorvex-backup-[0-9a-f]{16}\.yaml$"


class ReliabilityTest(LorvexTest):
    def setUp(self):
        super().setUp()
        self.state = open_state_home(self)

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
            # The temporary file is named only right before the rename: a
            # kill in that moment may leave it, in the form no run reads as
            # a list; nothing else.
            for name in os.listdir(self.dir):
                if name not in ("todo.yaml", "tmp"):
                    self.assertRegex(name, REWRITE_TEMP)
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

    def test_a_directory_that_may_be_written_but_not_read(self):
        os.mkdir(self.path("d"))
        p = self.write("d/todo.yaml", DUE_LIST, mode=0o644)
        os.chown(p, 65534, 65534)  # so that a new file can take its place
        os.chmod(self.path("d"), 0o733)
        status, out, err = self.run_as_nobody("-f", p)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, b"- open item\n- todo: due now\n  schedule: \"0\"\n\n")
        self.assertEqual([line[20:] for line in err.splitlines()], [
            "refreshing " + p,
            "rewrite %s: the list is written, but %s could not be flushed to the disk (it "
            "cannot be opened for reading): a power cut soon may bring back its former content"
            % (p, self.path("d"))])
        self.assertTrue(self.read("d/todo.yaml").startswith("todo:\n- open item\n- todo: due now\n"))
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


def as_user(uid, gid=None, groups=()):
    """setpriv's prefix for a run as `uid` (group `gid`, supplementary `groups`)."""
    gid = uid if gid is None else gid
    extra = ["--groups=" + ",".join(str(g) for g in groups)] if groups else ["--clear-groups"]
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid] + extra


NOBODY_UID = 65534
OWNER_UID = 1000  # another ordinary user, owner of the lists of the shared cases
REPLACED = "the list was replaced meanwhile by another file; nothing was written"


class SecondUserBase(ReliabilityTest):
    """Lists of other users, as the kernel's permissions see them: the
    binaries are copied where every user may run them."""

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        os.chmod(self.tmp, 0o1777)
        self.bin = self.path("lorvex")
        self.paused_bin = self.path("lorvex_paused")
        for src, dst in ((BIN, self.bin), (PAUSED_BIN, self.paused_bin)):
            shutil.copy(src, dst)
            os.chmod(dst, 0o755)

    def run_as(self, prefix, *args, env=None, stdin=None):
        binary = self.paused_bin if "-e" in args else self.bin
        return start_lorvex(self, *args, prefix=prefix, binary=binary, env=env,
                            stdin=stdin).finish(timeout=60)

    def shared_dir(self, name, mode, uid=0, gid=0):
        p = self.path(name)
        os.mkdir(p)
        os.chown(p, uid, gid)
        os.chmod(p, mode)
        return p

    def owned_file(self, name, content, uid, gid, mode):
        p = self.write(name, content)
        os.chown(p, uid, gid)
        os.chmod(p, mode)
        return p

    def assert_refreshed(self, name):
        sections = list_sections(self.read(name))
        self.assertEqual(sections["todo"], ["open item", "due now"])
        self.assertEqual(sections["scheduled"], [])
        self.assertEqual(self.read(name).count("  ts: "), 40)

    def assert_identity(self, path, before):
        """Owner, group, mode, inode and link count as they were."""
        now = os.lstat(path)
        for field in ("st_uid", "st_gid", "st_mode", "st_ino", "st_nlink"):
            self.assertEqual(getattr(now, field), getattr(before, field), field)


class SwappedLinkTest(SecondUserBase):
    """A link swapped between the reading and the writing of its list: the
    run fails and writes nowhere."""

    def swap_link(self, link, target, prefix=()):
        subprocess.run(list(prefix) + ["ln", "-sfn", target, link], check=True, timeout=30)

    def test_same_user(self):
        self.write("m.yaml", "todo: [merged]\n")
        cases = [
            (["-f", "d/current.yaml"], ""),
            (["-f", "d/current.yaml", "-g", "m.yaml"],
             re.escape(" (the merged list is kept in %s/" % self.tmp) + r"tmp\d+\.yaml\)"),
        ]
        for args, tail in cases:
            with self.subTest(args=args):
                shutil.rmtree(self.path("d"), ignore_errors=True)
                self.write("d/a.yaml", DUE_LIST)
                self.write("d/b.yaml", "todo: [b]\n")
                os.symlink("a.yaml", self.path("d/current.yaml"))
                paused = start_paused(self, *args)
                paused.wait_paused()
                self.swap_link(self.path("d/current.yaml"), "b.yaml")
                paused.go()
                r = paused.finish()
                self.assertEqual(r.status, 2, r.err)
                self.assertRegex(self.first_line(r), "^" + re.escape(
                    "panic: rewrite d/current.yaml: " + REPLACED) + tail + "$")
                self.assertEqual(r.out, b"")
                self.assertEqual(self.read("d/a.yaml"), DUE_LIST)
                self.assertEqual(self.read("d/b.yaml"), "todo: [b]\n")
                self.assertEqual(self.entries("d"), ["a.yaml", "b.yaml", "current.yaml"])
                # Only the merge keeps its result, and names it.
                left = os.listdir(self.tmp)
                self.assertEqual(len(left), 1 if tail else 0, left)
                for name in left:
                    os.remove(os.path.join(self.tmp, name))

    def test_same_user_while_the_editor_is_open(self):
        # The edit reads a.yaml through the link; the link is swapped while
        # the editor is open: the edited list must not go into b.yaml.
        os.mkdir(self.path("bin"))
        self.write("bin/vim", "#!/bin/sh\nprintf -- '- edited\\n' >>\"$2\"\n"
                   "ln -sfn b.yaml %s\n" % self.path("d/current.yaml"), mode=0o755)
        self.write("d/a.yaml", "todo: [a]\n")
        self.write("d/b.yaml", "todo: [b]\n")
        os.symlink("a.yaml", self.path("d/current.yaml"))
        r = self.run_lorvex("-e", "-f", "d/current.yaml",
                            env={"PATH": self.path("bin") + ":" + self.env["PATH"]})
        self.assertEqual(self.read("d/b.yaml"), "todo: [b]\n")
        self.assertEqual(r.status, 2, r.err)
        self.assertRegex(self.first_line(r), "^" + re.escape(
            "panic: rewrite d/current.yaml: " + REPLACED + " (the edits are kept in " +
            self.tmp + "/edit-lorvex-") + r"\d+\)$")
        self.assertEqual(self.read("d/a.yaml"), "todo: [a]\n")

    @needs(CAN_DROP_ROOT, "needs root and setpriv to run as another user")
    def test_another_user_in_a_sticky_directory(self):
        # A run of root's on nobody's link, swapped by nobody to root's
        # private file while the run is paused between reading and writing.
        self.shared_dir("s", 0o1777)
        secret = self.owned_file("s/secret.yaml", "todo: [private]\n", 0, 0, 0o600)
        mine = self.owned_file("s/n.yaml", DUE_LIST, NOBODY_UID, NOBODY_UID, 0o644)
        link = self.path("s/cur.yaml")
        self.swap_link(link, "n.yaml", prefix=NOBODY)
        self.assertEqual(os.lstat(link).st_uid, NOBODY_UID)
        before = os.stat(secret)
        paused = start_paused(self, "-f", link, binary=self.paused_bin)
        paused.wait_paused()
        self.swap_link(link, "secret.yaml", prefix=NOBODY)
        paused.go()
        r = paused.finish()
        self.assertEqual(r.status, 2, r.err)
        self.assertEqual(self.first_line(r), "panic: rewrite %s: %s" % (link, REPLACED))
        self.assertEqual(self.read("s/secret.yaml"), "todo: [private]\n")
        self.assert_identity(secret, before)
        self.assertEqual(self.read("s/n.yaml"), DUE_LIST)
        self.assertEqual(self.entries("s"), ["cur.yaml", "n.yaml", "secret.yaml"])
        self.assertEqual(os.listdir(self.tmp), [])


@needs(CAN_DROP_ROOT, "needs root and setpriv to run as another user")
class IdentityTest(SecondUserBase):
    """A rewrite keeps the file's owner, group, links and attributes."""

    def test_list_of_another_owner_in_a_shared_directory(self):
        self.shared_dir("d", 0o777)
        p = self.owned_file("d/t.yaml", DUE_LIST, OWNER_UID, OWNER_UID, 0o664)
        self.write("m.yaml", "todo: [by the owner]\n", mode=0o644)
        before = os.stat(p)
        # Nobody writes it as a member of its group.
        r = self.run_as(as_user(NOBODY_UID, groups=[OWNER_UID]), "-f", p)
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages(), ["refreshing %s" % p])
        self.assert_refreshed("d/t.yaml")
        self.assert_identity(p, before)
        self.assertEqual(self.entries("d"), ["t.yaml"])
        self.assertEqual(os.listdir(self.tmp), [])
        # The owner is not locked out of its own list.
        r = self.run_as(as_user(OWNER_UID), "-f", p, "-g", self.path("m.yaml"))
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(list_sections(self.read("d/t.yaml"))["todo"],
                         ["open item", "due now", "by the owner"])
        now = os.stat(p)
        self.assertEqual((now.st_uid, now.st_gid, stat.S_IMODE(now.st_mode)),
                         (OWNER_UID, OWNER_UID, 0o664))

    def test_sticky_directory_refresh_merge_and_edit_in_place(self):
        os.mkdir(self.path("bin"))
        self.write("bin/vim", "#!/bin/sh\nprintf -- '- edited\\n' >>\"$2\"\n", mode=0o755)
        self.write("m.yaml", "todo: [merged]\n", mode=0o644)
        self.shared_dir("s", 0o1777)
        cases = [
            (["-f", "s/t.yaml"], ["open item", "due now"]),
            (["-f", "s/t.yaml", "-g", "m.yaml"], ["open item", "merged", "due now"]),
            (["-e", "-f", "s/t.yaml"], ["open item", "edited", "due now"]),
        ]
        for args, todo in cases:
            with self.subTest(args=args):
                p = self.owned_file("s/t.yaml", DUE_LIST, OWNER_UID, OWNER_UID, 0o666)
                before = os.stat(p)
                r = self.run_as(NOBODY, *args,
                                env={"PATH": self.path("bin") + ":" + self.env["PATH"]})
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(list_sections(self.read("s/t.yaml"))["todo"], todo)
                self.assert_identity(p, before)
                self.assertEqual(self.entries("s"), ["t.yaml"])
                for name in os.listdir(self.tmp):
                    self.assertRegex(name, r"^edit-lorvex-\d+$")
                    shutil.rmtree(os.path.join(self.tmp, name))
                os.remove(p)

    def test_hard_link_keeps_both_names_one_list(self):
        self.shared_dir("d", 0o755, NOBODY_UID, NOBODY_UID)
        p = self.owned_file("d/t.yaml", DUE_LIST, NOBODY_UID, NOBODY_UID, 0o644)
        os.link(p, self.path("d/h.yaml"))
        before = os.stat(p)
        self.write("m.yaml", "todo: [merged]\n", mode=0o644)
        r = self.run_as(NOBODY, "-f", p)
        self.assertEqual(r.status, 0, r.err)
        self.assert_refreshed("d/h.yaml")
        r = self.run_as(NOBODY, "-f", self.path("d/h.yaml"), "-g", self.path("m.yaml"))
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(list_sections(self.read("d/t.yaml"))["todo"],
                         ["open item", "due now", "merged"])
        self.assertEqual(self.read("d/t.yaml"), self.read("d/h.yaml"))
        self.assert_identity(p, before)
        self.assertEqual(self.entries("d"), ["h.yaml", "t.yaml"])

    def test_extended_attributes_and_acls_are_kept(self):
        if not (shutil.which("setfacl") and shutil.which("getfattr")):
            self.skipTest("needs the attr and acl tools (scripts/setup.sh installs them)")
        cases = [
            # (mode, setfacl arguments)
            (0o640, ["-m", "u:daemon:rw-"]),
            (0o600, ["--set", "u::rw-,g::---,o::---,u:daemon:rw-,m::rw-"]),
        ]
        runners = [("root", []), ("nobody, the owner", NOBODY)]
        self.shared_dir("d", 0o755, NOBODY_UID, NOBODY_UID)
        for (mode, acl), (who, prefix) in [(c, r) for c in cases for r in runners]:
            with self.subTest(acl=acl, runner=who):
                p = self.owned_file("d/t.yaml", DUE_LIST, NOBODY_UID, NOBODY_UID, mode)
                subprocess.run(["setfattr", "-n", "user.note", "-v", "kept", p], check=True)
                subprocess.run(["setfacl"] + acl + [p], check=True)
                attrs_before = self.attributes(p)
                self.assertIn("user.note", attrs_before)
                self.assertIn("system.posix_acl_access", attrs_before)
                acl_before = self.acl(p)
                mode_before = os.stat(p).st_mode
                r = self.run_as(prefix, "-f", p)
                self.assertEqual(r.status, 0, r.err)
                self.assert_refreshed("d/t.yaml")
                self.assertEqual(self.attributes(p), attrs_before)
                self.assertEqual(self.acl(p), acl_before)
                self.assertEqual(os.stat(p).st_mode, mode_before)
                now = os.stat(p)
                self.assertEqual((now.st_uid, now.st_gid), (NOBODY_UID, NOBODY_UID))
                # daemon (uid 1) still reads and writes it through its entry.
                daemon = subprocess.run(as_user(1) + ["sh", "-c", "cat %s >/dev/null && "
                                                      "test -w %s" % (p, p)], timeout=30)
                self.assertEqual(daemon.returncode, 0)
                self.assertEqual(self.entries("d"), ["t.yaml"])
                os.remove(p)

    # Sets up a directory with a default ACL that lets nobody read and write
    # every new file, and in it a 0640 list without an ACL; refreshes it as
    # root and prints the list's ACL, its attribute names and whether nobody
    # can read it.
    DEFAULT_ACL = r"""
set -e
d=$1; bin=$2; list="$d/t.yaml"
mkdir -p "$d"
setfacl -d -m u:nobody:rw "$d"
printf '%s' "$3" > "$list"
setfacl -b "$list"
chmod 0640 "$list"
HOME="$d" XDG_STATE_HOME="$d/.state" "$bin" -f "$list" >/dev/null
echo "acl:"; getfacl -cp "$list"
echo "attributes:"; getfattr -d -m - --absolute-names "$list" | sed -n 's/=.*//p'
if setpriv --reuid=65534 --regid=65534 --clear-groups cat "$list" >/dev/null 2>&1; then
  echo "nobody reads it"
else
  echo "nobody cannot read it"
fi
"""
    DEFAULT_ACL_WANT = "acl:\nuser::rw-\ngroup::r--\nother::---\n\nattributes:\nnobody cannot read it\n"

    def test_a_default_acl_of_the_directory_is_not_inherited(self):
        if not (shutil.which("setfacl") and shutil.which("getfattr")):
            self.skipTest("needs the attr and acl tools (scripts/setup.sh installs them)")
        self.write("acl.sh", self.DEFAULT_ACL)
        fs_kinds = [("the test's file system", [], "")]
        if MOUNT_PREFIX is not None:
            fs_kinds.append(("tmpfs", MOUNT_PREFIX, "mount -t tmpfs tmpfs \"$0\" && "))
            if shutil.which("mkfs.ext4") and shutil.which("losetup"):
                fs_kinds.append(("ext4 on a loop device", MOUNT_PREFIX,
                                 "mkfs.ext4 -q -F \"$0.img\" 8M && "
                                 "mount -o loop \"$0.img\" \"$0\" && "))
        for name, prefix, mount in fs_kinds:
            with self.subTest(fs=name):
                mnt = self.path("mnt-" + name.split()[0])
                os.mkdir(mnt)
                if "mkfs" in mount:
                    with open(mnt + ".img", "wb") as f:
                        f.truncate(8 << 20)
                script = mount + "exec sh \"$1\" \"$0/d\" \"$2\" \"$3\""
                r = subprocess.run(list(prefix) + ["sh", "-c", script, mnt, self.path("acl.sh"),
                                                   self.bin, DUE_LIST],
                                   capture_output=True, timeout=120)
                if r.returncode != 0 and mount and not in_ci_with(name):
                    self.skipTest("%s not available here: %s" % (name, r.stderr.decode()))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode(), self.DEFAULT_ACL_WANT)

    def attributes(self, path):
        out = subprocess.run(["getfattr", "-d", "-m", "-", "-e", "hex", "--absolute-names",
                              path], capture_output=True, check=True, timeout=30).stdout
        return out.decode()

    def acl(self, path):
        return subprocess.run(["getfacl", "-cp", path], capture_output=True, check=True,
                              timeout=30).stdout.decode()


def big_due_list(megabytes):
    """A list of `megabytes` MB in which every scheduled item comes due."""
    parts, size, i = ["todo: []\nscheduled:\n"], 0, 0
    while size < megabytes * 1024 * 1024:
        item = "- todo: item number %d\n  schedule: \"0\"\n  ts: 1646467623\n" % i
        parts.append(item)
        size += len(item)
        i += 1
    return "".join(parts).encode()


INCOMPLETE = re.compile(r"^panic: read (.*): the list is incomplete, its rewrite was "
                        r"interrupted; its former content is kept in "
                        r"(.*/\.lorvex-backup-[0-9a-f]{16}\.yaml)$")


@needs(CAN_DROP_ROOT, "needs root and setpriv to run as another user")
class InterruptedRewriteTest(SecondUserBase):
    """Rewrites cut short at many points, by the rename and the in-place
    path: the next run reads the old or the new list whole, or fails saying
    that the list is incomplete and where its former content is."""

    KILLS = 12

    def reference(self, old, prefix):
        """The new content, how long a whole run takes, and how long from its
        log line (the rewrite's start) to its end."""
        self.put_list(old)
        started = time.monotonic()
        run = start_lorvex(self, "-f", self.list_path, "-root", "done", prefix=prefix,
                           binary=self.bin)
        run.proc.stderr.readline()
        logged = time.monotonic()
        r = run.finish()
        ended = time.monotonic()
        self.assertEqual(r.status, 0, r.err[-2000:])
        with open(self.list_path, "rb") as f:
            new = f.read()
        self.assertNotEqual(new, old)
        return new, ended - started, ended - logged

    def put_list(self, content):
        os.chmod(self.path("d"), 0o755)
        if os.path.exists(self.list_path):
            os.remove(self.list_path)
        self.write("d/todo.yaml", content, mode=0o666)
        if self.read_only:
            os.chmod(self.path("d"), 0o555)

    def setup_list_dir(self, read_only):
        self.read_only = read_only
        os.mkdir(self.path("d"))
        self.list_path = self.path("d", "todo.yaml")

    def check_after(self, old, new, what):
        """What the next run finds; returns "old", "new" or "incomplete"."""
        # The temporary file is named only right before the rename: a kill
        # in that moment may leave it, in the form no run reads as a list.
        for name in self.entries("d"):
            if name != "todo.yaml":
                self.assertRegex(name, REWRITE_TEMP, what)
                os.remove(self.path("d", name))
        self.assertEqual(self.entries("d"), ["todo.yaml"], what)
        with open(self.list_path, "rb") as f:
            content = f.read()
        r = self.run_as(NOBODY, "-dry", "-f", self.list_path, "-root", "done")
        backups = sorted(os.listdir(self.state))
        if content in (old, new):
            self.assertEqual(r.status, 0, (what, r.err[-2000:]))
            # A kill while the copy of the former content is being made (then
            # a part of it), or after the list is whole again but before the
            # copy goes, leaves the copy.
            self.assertLessEqual(len(backups), 1, what)
            for name in backups:
                self.assertRegex(name, BACKUP_NAME)
                with open(os.path.join(self.state, name), "rb") as f:
                    self.assertTrue(old.startswith(f.read()), what)
                os.remove(os.path.join(self.state, name))
            kind = "old" if content == old else "new"
            return kind + (" + stray copy" if backups else "")
        self.assertEqual(r.status, 2, "%s: %d bytes read without a word" % (what, len(content)))
        m = INCOMPLETE.match(self.first_line(r))
        self.assertIsNotNone(m, (what, self.first_line(r)))
        self.assertEqual(m.group(1), self.list_path)
        self.assertEqual(backups, [os.path.basename(m.group(2))], what)
        with open(m.group(2), "rb") as f:
            self.assertEqual(f.read(), old, what)
        os.remove(m.group(2))
        return "incomplete"

    def interrupt_at_random(self, read_only, sig, megabytes):
        self.setup_list_dir(read_only)
        prefix = NOBODY if read_only else []
        old = big_due_list(megabytes)
        new, duration, rewriting = self.reference(old, prefix)
        rng = random.Random(4321)
        outcomes = dict.fromkeys(["old", "new", "incomplete", "old + stray copy",
                                  "new + stray copy"], 0)
        for k in range(self.KILLS):
            self.put_list(old)
            run = start_lorvex(self, "-f", self.list_path, "-root", "done", prefix=prefix,
                               binary=self.bin)
            if k % 4 == 0:
                time.sleep(rng.uniform(0, duration))
            else:
                run.proc.stderr.readline()  # the rewrite starts with its log line
                time.sleep(rng.uniform(0, rewriting))
            run.proc.send_signal(sig)
            run.finish()
            outcomes[self.check_after(old, new, "%s %d" % (signal.Signals(sig).name, k))] += 1
        print("\n%s, %s: %s" % ("in place" if read_only else "by rename",
                                signal.Signals(sig).name, outcomes), file=sys.stderr)
        return outcomes

    def test_sigkill_during_a_rewrite_by_rename_leaves_only_the_list(self):
        outcomes = self.interrupt_at_random(False, signal.SIGKILL, 6)
        self.assertEqual(outcomes["incomplete"], 0)

    def test_sigkill_during_a_rewrite_in_place(self):
        self.interrupt_at_random(True, signal.SIGKILL, 6)

    def test_sigint_during_a_rewrite_in_place_never_leaves_it_incomplete(self):
        outcomes = self.interrupt_at_random(True, signal.SIGINT, 6)
        self.assertEqual(outcomes["incomplete"], 0)

    def test_sigint_and_sigterm_let_a_rewrite_finish(self):
        for read_only in (False, True):
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(in_place=read_only, signal=sig.name):
                    shutil.rmtree(self.path("d"), ignore_errors=True)
                    self.setup_list_dir(read_only)
                    self.put_list(DUE_LIST.encode())
                    ino = os.stat(self.list_path).st_ino
                    paused = start_paused(self, "-f", self.list_path, binary=self.paused_bin,
                                          prefix=NOBODY if read_only else [])
                    paused.wait_paused()
                    paused.proc.send_signal(sig)
                    time.sleep(0.05)
                    self.assertIsNone(paused.proc.poll())
                    paused.go()
                    r = paused.finish()
                    self.assertEqual(r.status, -sig, r.err)
                    self.assertEqual(r.out, b"")
                    self.assert_refreshed("d/todo.yaml")
                    self.assertEqual(os.stat(self.list_path).st_ino == ino, read_only)
                    self.assertEqual(self.entries("d"), ["todo.yaml"])
                    self.assertEqual(os.listdir(self.tmp), [])


@needs(MOUNT_PREFIX is not None and CAN_DROP_ROOT, "needs a tmpfs of its own and setpriv")
class FullDiskInPlaceTest(SecondUserBase):
    """An in-place rewrite (nobody, a read-only directory) on a small tmpfs
    that holds the temporary directory too, with free room from none to more
    than enough, page by page: every failure happens at another point."""

    INNER = r"""
import json, os, subprocess, sys
mnt, bin, old_path, out_path = sys.argv[1:5]
nobody = sys.argv[5:]
os.makedirs(mnt, exist_ok=True)
subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mnt], check=True)
d, tmp, fill = mnt + "/d", mnt + "/tmp", mnt + "/fill"
state = mnt + "/state/lorvex"
os.mkdir(d); os.mkdir(tmp); os.makedirs(state)
os.chmod(tmp, 0o1777); os.chmod(mnt + "/state", 0o777); os.chmod(state, 0o777)
old = open(old_path, "rb").read()
lst = d + "/todo.yaml"
env = {"PATH": os.environ["PATH"], "TZ": "UTC", "TMPDIR": tmp, "XDG_STATE_HOME": mnt + "/state"}
results = []
for pages in range(0, 64):
    os.chmod(d, 0o755)
    with open(lst, "wb") as f:
        f.write(old)
    os.chmod(lst, 0o666)
    os.chmod(d, 0o555)
    st = os.statvfs(mnt)
    free = st.f_bavail * st.f_frsize
    want = pages * 4096
    if want > free:
        break
    with open(fill, "wb") as f:
        if free - want:
            os.posix_fallocate(f.fileno(), 0, free - want)
    r = subprocess.run(nobody + [bin, "-f", lst, "-root", "done"], capture_output=True,
                       env=env, timeout=60)
    os.remove(fill)
    after = open(lst, "rb").read()
    check = subprocess.run(nobody + [bin, "-dry", "-f", lst, "-root", "done"],
                           capture_output=True, env=env, timeout=60)
    backups = {n: open(state + "/" + n, "rb").read() == old for n in os.listdir(state)}
    backups.update({n: False for n in os.listdir(tmp)})
    for n in os.listdir(state):
        os.remove(state + "/" + n)
    for n in os.listdir(tmp):
        os.remove(tmp + "/" + n)
    results.append({"free": want, "status": r.returncode, "err": r.stderr.decode(),
                    "after": after.decode(errors="replace"), "entries": os.listdir(d),
                    "check_status": check.returncode, "check_err": check.stderr.decode(),
                    "backups": backups})
json.dump(results, open(out_path, "w"))
"""

    def test_full_disk_at_many_points(self):
        old = DUE_LIST + "".join("- more %d\n" % i for i in range(1500))
        self.write("old.yaml", old)
        self.write("inner.py", self.INNER)
        subprocess.run(MOUNT_PREFIX + [sys.executable, self.path("inner.py"), self.path("mnt"),
                                       self.bin, self.path("old.yaml"), self.path("out.json")]
                       + NOBODY, check=True, timeout=600)
        with open(self.path("out.json")) as f:
            results = json.load(f)
        lst = self.path("mnt", "d", "todo.yaml")
        outcomes = {"failed, old kept": 0, "rewritten": 0}
        for res in results:
            what = "free %d: %s" % (res["free"], res["err"])
            self.assertEqual(res["entries"], ["todo.yaml"], what)
            self.assertEqual(res["check_status"], 0, what + res["check_err"])
            if res["status"] == 0:
                outcomes["rewritten"] += 1
                self.assertTrue(res["after"].startswith("todo:\n- open item\n- todo: due now\n"),
                                what)
                self.assertEqual(res["after"].count("  ts: "), 1540, what)
                self.assertEqual(res["backups"], {}, what)
                continue
            outcomes["failed, old kept"] += 1
            self.assertEqual(res["status"], 2, what)
            self.assertEqual(res["after"], old, what)
            first = panic_line(res["err"])
            self.assertIn("no space left on device", first, what)
            # The list was never touched: no copy is left, and none is said
            # to be kept.
            self.assertTrue(first.endswith(" (the list is unchanged)"), what)
            self.assertNotIn("kept", first, what)
            self.assertEqual(res["backups"], {}, what)
        print("\nfull disk in place: %s over %d points" % (outcomes, len(results)),
              file=sys.stderr)
        # From no room at all to enough, the failures come at the copy of the
        # former content and at the reservation for the new one, each time
        # with nothing left behind.
        self.assertGreater(outcomes["failed, old kept"], 3)
        self.assertGreater(outcomes["rewritten"], 0)


class OtherWriterTest(ReliabilityTest):
    """Programs that write a list without its lock: the run never rewrites
    what one of them is still writing, and never overwrites a save it did
    not read."""

    # What the other program writes, whole, and the part of it that stands
    # in the file while it pauses (itself a list with a due item).
    FINAL = DUE_LIST + "".join("- written later %d\n" % i for i in range(20))
    HALF = DUE_LIST + "".join("- written later %d\n" % i for i in range(5))
    SKIPPED = (" another program has %s open: its due items are shown moved, and the file "
               "is refreshed once it is closed")

    def test_sed_in_place_beside_a_directory_display(self):
        self.write("d/todo.yaml", "todo: [before]\n")
        temp = self.path("d", "sedAb12Cd")
        with open(temp, "w") as sed:
            sed.write(self.HALF)
            sed.flush()
            ino = os.fstat(sed.fileno()).st_ino
            r = self.run_lorvex("-f", "d")
            self.assertEqual(r.status, 0, r.err)
            self.assertIn(b"- todo: due now\n", r.out)
            self.assertEqual(r.log_messages()[-1], self.SKIPPED.strip() % "d/sedAb12Cd")
            with open(temp) as f:
                self.assertEqual(f.read(), self.HALF)
            self.assertEqual(os.stat(temp).st_ino, ino)
            sed.write(self.FINAL[len(self.HALF):])
        os.rename(temp, self.path("d", "todo.yaml"))
        self.assertEqual(self.read("d/todo.yaml"), self.FINAL)
        self.assertEqual(self.entries("d"), ["todo.yaml"])

    def test_a_display_waits_for_a_writer_and_shows_one_version(self):
        p = self.write("todo.yaml", "todo: [before]\n")
        with open(p, "r+") as editor:
            editor.truncate(0)
            editor.write(self.HALF)
            editor.flush()
            run = start_lorvex(self, "-f", "todo.yaml")
            # Past the second after which the waiting line comes, within
            # the two seconds a display waits for a writer.
            time.sleep(1.3)
            self.assertIsNone(run.proc.poll(), "the display did not wait")
            editor.write(self.FINAL[len(self.HALF):])
        r = run.finish()
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.out, b"- open item\n- todo: due now\n  schedule: \"0\"\n\n")
        self.assertEqual(r.log_messages(), [
            "waiting for another program to finish writing todo.yaml (%s, process %d)"
            % (comm_of_self(), os.getpid()), "refreshing todo.yaml"])
        # The list as the other program finished it, never the half.
        sections = list_sections(self.read("todo.yaml"))
        self.assertEqual(sections["scheduled"], [])
        self.assertEqual(sections["done"][40:], ["written later %d" % i for i in range(20)])

    def test_a_merge_waits_for_a_program_that_has_the_list_open_for_writing(self):
        p = self.write("todo.yaml", DUE_LIST)
        self.write("m.yaml", "todo: [merged]\n")
        writer = open(p, "a")
        run = start_lorvex(self, "-f", "todo.yaml", "-g", "m.yaml")
        time.sleep(1.5)
        self.assertIsNone(run.proc.poll())
        writer.close()
        r = run.finish()
        self.assertEqual(r.status, 0, r.err)
        # The line names the program that holds the list open: this test.
        self.assertIn(" waiting for another program to close todo.yaml (%s, process %d)\n"
                      % (comm_of_self(), os.getpid()), r.err.decode())
        self.assertIn("merged", list_sections(self.read("todo.yaml"))["todo"])

    def test_a_wait_for_another_program_ends_at_the_bound(self):
        p = self.write("todo.yaml", DUE_LIST)
        self.write("m.yaml", "todo: [merged]\n")
        with open(p, "a"):
            r = start_lorvex(self, "-f", "todo.yaml", "-g", "m.yaml", binary=PAUSED_BIN,
                             env={"LORVEX_WAIT_BOUND": "2"}).finish()
        self.assertEqual(r.status, 2, r.err)
        self.assertEqual(r.log_messages()[:2], [
            "waiting for another program to close todo.yaml (%s, process %d)"
            % (comm_of_self(), os.getpid()),
            "panic: rewrite todo.yaml: gave up after 2 seconds waiting for another program to "
            "close todo.yaml; nothing was written (the merged list is kept in %s)"
            % r.log_messages()[1].rsplit(" ", 1)[1][:-1]])
        self.assertEqual(self.read("todo.yaml"), DUE_LIST)

    def test_a_save_between_the_check_and_the_rename_is_kept(self):
        p = self.write("todo.yaml", DUE_LIST)
        paused = start_paused(self, "-f", "todo.yaml", env={"LORVEX_PAUSE_AT": "install"})
        paused.wait_paused()
        # Another program saves by rename in that moment.
        self.write("saved.yaml", "todo: [saved by another program]\n")
        os.rename(self.path("saved.yaml"), p)
        paused.go()
        r = paused.finish()
        self.assertEqual(r.status, 2, r.err)
        self.assertEqual(self.first_line(r), "panic: rewrite todo.yaml: " + REPLACED)
        self.assertEqual(self.read("todo.yaml"), "todo: [saved by another program]\n")
        self.assertEqual(sorted(n for n in self.entries(".") if n.endswith(".yaml")),
                         ["todo.yaml"])
        self.assertEqual([n for n in self.entries(".") if n.startswith(".")], [])

    def test_a_killed_rewrite_in_place_names_its_copy_by_an_absolute_path(self):
        os.mkdir(self.path("rel"))
        p = self.write("d/todo.yaml", DUE_LIST)
        os.link(p, self.path("d", "link.yaml"))  # in place
        paused = start_paused(self, "-f", "d/todo.yaml",
                              env={"LORVEX_PAUSE_AFTER_WRITE": "1", "TMPDIR": "rel"})
        paused.wait_paused()
        paused.proc.kill()
        paused.finish()
        # The next run, from another working directory.
        r = self.run_lorvex("-f", "todo.yaml", cwd=self.path("d"))
        self.assertEqual(r.status, 2, r.err)
        m = INCOMPLETE.match(self.first_line(r))
        self.assertIsNotNone(m, self.first_line(r))
        self.assertEqual(m.group(1), "todo.yaml")
        self.assertTrue(os.path.isabs(m.group(2)), m.group(2))
        self.assertEqual(os.path.dirname(m.group(2)), self.path("d"))
        with open(m.group(2)) as f:
            self.assertEqual(f.read(), DUE_LIST)
        self.assertEqual(os.listdir(self.path("rel")), [])

    def test_file_size_limit_fails_before_the_list_changes(self):
        big = DUE_LIST + "".join("- more %d\n" % i for i in range(400))
        limit = len(big) // 2

        for in_place in (False, True):
            with self.subTest(in_place=in_place):
                shutil.rmtree(self.path("d"), ignore_errors=True)
                p = self.write("d/todo.yaml", big)
                if in_place:
                    os.link(p, self.path("d", "link.yaml"))
                r = self.run_lorvex("-f", p, limits={resource.RLIMIT_FSIZE: limit})
                self.assertEqual(r.status, 2, r.err)
                want = ("panic: write %s: the list would exceed the file-size limit of %d bytes "
                        "(the list is unchanged)" % (p, limit) if in_place
                        else "panic: write %s: file too large" % p)
                self.assertEqual(self.first_line(r), want)
                self.assertEqual(self.read("d/todo.yaml"), big)
                self.assertEqual(self.entries("d"),
                                 ["link.yaml", "todo.yaml"] if in_place else ["todo.yaml"])
                self.assertEqual(os.listdir(self.state), [])



class TargetPathTest(ReliabilityTest):
    """Directory entries, pipes, long names and chains of links."""

    def test_entry_named_dash_is_a_file_never_standard_input(self):
        self.write("d/-", DUE_LIST)
        other = "todo: [from standard input]\nscheduled:\n- {todo: x, schedule: \"0\", ts: 1}\n"
        r = self.run_lorvex("-f", ".", "-root", "todo", stdin=other.encode(), cwd=self.path("d"))
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages(), ["refreshing ./-"])
        self.assertEqual(r.out, b"- open item\n- todo: due now\n  schedule: \"0\"\n\n")
        sections = list_sections(self.read("d/-"))
        self.assertEqual(sections["todo"], ["open item", "due now"])
        self.assertEqual(len(sections["done"]), 40)
        self.assertEqual(self.entries("d"), ["-"])

    def test_named_temporary_files_of_a_rewrite_are_not_lists(self):
        self.write("d/a.yaml", "todo: [a]\n")
        # Half written: a run that read it would fail.
        self.write("d/.lorvex-0123456789abcdef.tmp", "todo: [cut off\n")
        # Near misses are hidden, or backups, like any other entry whose name
        # begins with "." or ends with "~"; the one that is neither is a list.
        for name in (".lorvex-0123456789abcdeF.tmp", ".lorvex-0123456789abcde.tmp",
                     ".lorvex-0123456789abcdef0.tmp", ".lorvex-0123456789abcdef.tmp~",
                     "lorvex-0123456789abcdef.tmp"):
            self.write("d/" + name, "todo: ['%s']\n" % name)
        r = self.run_lorvex("-f", "d")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.out.decode(), "- a\n- lorvex-0123456789abcdef.tmp\n\n")
        self.assertEqual(self.read("d/.lorvex-0123456789abcdef.tmp"), "todo: [cut off\n")

    def test_entries_that_are_no_regular_files_fail_at_once(self):
        cases = []
        os.mkdir(self.path("fifo"))
        os.mkfifo(self.path("fifo", "p"))
        not_regular = "not a regular file, so no list"
        cases.append(("fifo", "p", "read", not_regular))
        os.mkdir(self.path("sock"))
        sock = socket.socket(socket.AF_UNIX)
        self.addCleanup(sock.close)
        sock.bind(self.path("sock", "s"))
        # A socket cannot even be opened.
        cases.append(("sock", "s", "open", "no such device or address"))
        os.mkdir(self.path("dev"))
        os.symlink("/dev/null", self.path("dev", "n"))
        cases.append(("dev", "n", "read", not_regular))
        for d, name, op, reason in cases:
            with self.subTest(entry=name):
                self.write(d + "/a.yaml", "todo: [a]\n")
                # Bounded: a run that opened a FIFO for reading would hang.
                r = start_lorvex(self, "-f", d).finish(timeout=20)
                self.assertEqual(r.status, 2, r.err)
                self.assertEqual(self.first_line(r),
                                 "panic: %s %s/%s: %s" % (op, d, name, reason))
                self.assertEqual(r.out, b"")

    def test_entry_removed_between_listing_and_reading_is_skipped(self):
        # The run pauses in a's refresh, after listing the directory; b goes.
        self.write("d/a.yaml", DUE_LIST)
        self.write("d/b.yaml", "todo: [b]\n")
        paused = start_paused(self, "-f", "d")
        paused.wait_paused()
        os.remove(self.path("d/b.yaml"))
        paused.go()
        r = paused.finish()
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages(), ["refreshing d/a.yaml"])
        self.assertEqual(r.out, b"- open item\n- todo: due now\n  schedule: \"0\"\n\n")
        self.assertEqual(self.entries("d"), ["a.yaml"])

    def test_standard_input_by_path_cannot_be_rewritten(self):
        self.write("m.yaml", "todo: [merged]\n")
        not_regular = re.escape("panic: rewrite /dev/stdin: not a regular file")
        kept = re.escape(" (the merged list is kept in %s/" % self.tmp) + r"tmp\d+\.yaml\)"
        cases = [
            (["-f", "/dev/stdin", "-dry"], 0, ""),
            (["-f", "/dev/stdin"], 2, "^" + not_regular + "$"),
            (["-f", "/dev/stdin", "-g", "m.yaml"], 2, "^" + not_regular + "(" + kept + ")?$"),
        ]
        for args, status, first in cases:
            with self.subTest(args=args):
                # subprocess hands the input over through a pipe.
                r = self.run_lorvex(*args, stdin=DUE_LIST.encode())
                self.assertEqual(r.status, status, r.err)
                if status == 0:
                    self.assertEqual(r.out, b"- open item\n- todo: due now\n  schedule: \"0\"\n\n")
                    self.assertEqual(r.err, b"")
                else:
                    self.assertRegex(self.first_line(r), first)
                    self.assertEqual(r.out, b"")
                self.assertEqual(sorted(os.listdir(self.dir)), ["m.yaml", "tmp"])
                for name in os.listdir(self.tmp):
                    os.remove(os.path.join(self.tmp, name))

    def test_longest_name_can_be_rewritten(self):
        name = "n" * 250 + ".yaml"
        self.assertEqual(len(name), 255)
        self.write("d/" + name, DUE_LIST, mode=0o640)
        self.write("m.yaml", "todo: [merged]\n")
        for args in (["-f", "d/" + name], ["-f", "d/" + name, "-g", "m.yaml"]):
            with self.subTest(args=args[2:]):
                r = self.run_lorvex(*args)
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(self.entries("d"), [name])
                self.assertEqual(stat.S_IMODE(os.stat(self.path("d", name)).st_mode), 0o640)
        self.assertEqual(list_sections(self.read("d/" + name))["todo"],
                         ["open item", "due now", "merged"])

    def test_forty_links_are_followed_and_forty_one_are_too_many(self):
        # l1 -> l2 -> ... -> l40 -> list.yaml: 40 links, the kernel's limit.
        os.mkdir(self.path("d"))
        self.write("d/list.yaml", DUE_LIST)
        for i in range(40, 0, -1):
            os.symlink("l%d" % (i + 1) if i < 40 else "list.yaml", self.path("d", "l%d" % i))
        os.symlink("l1", self.path("d", "l0"))
        r = self.run_lorvex("-f", "d/l0")
        self.assertEqual(r.status, 2, r.err)
        self.assertEqual(self.first_line(r), "panic: open d/l0: too many levels of symbolic links")
        self.assertEqual(self.read("d/list.yaml"), DUE_LIST)
        r = self.run_lorvex("-f", "d/l1")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages(), ["refreshing d/l1"])
        self.assertEqual(list_sections(self.read("d/list.yaml"))["todo"], ["open item", "due now"])
        for i in range(0, 41):
            self.assertTrue(os.path.islink(self.path("d", "l%d" % i)), i)
        self.assertEqual(len(self.entries("d")), 42)

if __name__ == "__main__":
    unittest.main()

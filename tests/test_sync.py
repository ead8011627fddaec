"""lorvex-sync against real git: a bare repository and two clones, each
synced with lorvex-sync, the merge driver doing the merges."""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import unittest

import test_edit
from harness import BIN, LorvexTest, needs
from test_slips import code_blocks, readme_section

DRIVER = os.path.abspath(os.environ.get("LORVEX_MERGE_DRIVER_BIN") or os.path.join(
    os.path.dirname(BIN), "lorvex-merge-driver"))
SYNC = os.path.abspath(os.environ.get("LORVEX_SYNC_BIN") or os.path.join(
    os.path.dirname(BIN), "lorvex-sync"))
GIT = shutil.which("git")
HOST = socket.gethostname().split(".")[0]
STAMP = "Sat Mar  5 09:07:03 UTC 2022"
SYNCED = "lists synced from " + HOST

INITIAL = """todo:
- buy milk
- call the bank
scheduled:
- todo: water the plants
  schedule: "2999-01-01"
  ts: %s
done: []
""" % STAMP
DUE = INITIAL.replace("scheduled:\n", "scheduled:\n- todo: water the ferns\n  schedule: \"0\"\n"
                      "  ts: %s\n" % STAMP)
# DUE as a refresh leaves it.
REFRESHED = INITIAL.replace("- call the bank\n", "- call the bank\n- todo: water the ferns\n"
                            "  schedule: \"0\"\n")

NOT_REGISTERED = (
    "lorvex-merge-driver is not registered for the lists ({why}): git would merge them as "
    "text and leave conflict markers in them; register it:{commands}\n"
    "  or run lorvex-sync -setup, which does this")
CONFIG_COMMAND = "\n  git config --global merge.lorvex.driver \"lorvex-merge-driver %O %A %B %P\""
ATTRIBUTES_COMMAND = ("\n  cd {top} && echo 'todo.yaml merge=lorvex' >> .gitattributes && git add "
                      ".gitattributes && git commit -m 'Merge the lists with lorvex'")


class GitRepos(LorvexTest):
    """A bare repository origin.git and its clones, git's identity and the
    driver's name on PATH, no system or user configuration."""

    def setUp(self):
        super().setUp()
        os.mkdir(self.path("bin"))
        os.symlink(DRIVER, self.path("bin", "lorvex-merge-driver"))
        self.env.update({
            "PATH": self.path("bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
            "GIT_CONFIG_NOSYSTEM": "1",
            "GIT_AUTHOR_NAME": "A", "GIT_AUTHOR_EMAIL": "a@example.invalid",
            "GIT_COMMITTER_NAME": "A", "GIT_COMMITTER_EMAIL": "a@example.invalid",
        })
        self.git(self.dir, "init", "-q", "--bare", "-b", "main", "origin.git")

    def git(self, repo, *args, check=True):
        proc = subprocess.run([GIT] + list(args), cwd=self.path(repo), env=self.env,
                              capture_output=True, text=True, timeout=60)
        if check:
            self.assertEqual(proc.returncode, 0, "git %s: %s%s" % (" ".join(args), proc.stdout,
                                                                  proc.stderr))
        return proc

    def put(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)

    def sync(self, repo, *args):
        proc = subprocess.run([SYNC] + list(args), cwd=self.path(repo), env=self.env,
                              capture_output=True, text=True, timeout=120)
        # lorvex-sync's own lines, without git's that pass through.
        proc.logs = []
        ours = False
        for line in proc.stderr.splitlines():
            if len(line) >= 20 and line[4] == "/" and line[19] == " ":
                proc.logs.append(line[20:])
                ours = True
            elif ours and line.startswith("  ") and not line.startswith("   "):
                proc.logs.append(line)
            else:
                ours = False
        return proc

    def assert_synced(self, proc, summary, status=0):
        self.assertEqual((proc.returncode, proc.stdout.splitlines()[-1:]), (status, [summary]),
                         proc.stderr)

    def subjects(self, repo, ref="HEAD"):
        return self.git(repo, "log", "--format=%s", ref).stdout.splitlines()

    def clone(self, name, register=True):
        self.git(self.dir, "clone", "-q", "origin.git", name)
        if register:
            self.git(name, "config", "merge.lorvex.driver", "lorvex-merge-driver %O %A %B %P")

    def edit(self, repo, body):
        """lorvex -e in `repo` through a stand-in editor running `body`."""
        path = self.path("bin", "vim")
        with open(path, "w") as f:
            f.write(test_edit.EDITOR.format(python=sys.executable, log=self.path("editor.log"),
                                            body=body))
        os.chmod(path, 0o755)
        r = self.run_lorvex("-e", "-f", "todo.yaml", cwd=self.path(repo))
        self.assertEqual(r.status, 0, r.err)


@needs(GIT is not None, "git is not installed (scripts/setup.sh installs it)")
class SyncTest(GitRepos):
    def setUp(self):
        super().setUp()
        self.clone("a")
        self.git("a", "checkout", "-q", "-b", "main")
        self.put("a/.gitattributes", "*.yaml merge=lorvex\n")
        self.put("a/todo.yaml", INITIAL)
        self.put("a/notes.txt", "notes\n")
        self.git("a", "add", ".")
        self.git("a", "commit", "-q", "-m", "lists")
        self.git("a", "push", "-q", "-u", "origin", "main")
        self.clone("b")

    def test_clean_tree_pulls(self):
        self.put("a/todo.yaml", INITIAL.replace("- buy milk\n", "- buy milk\n- from a\n"))
        self.assert_synced(self.sync("a"), "0 commits pulled, 1 pushed, no conflicts")
        self.assertEqual(self.subjects("a", "origin/main"), [SYNCED, "lists"])
        b = self.sync("b")
        self.assert_synced(b, "1 commit pulled, 0 pushed, no conflicts")
        self.assertEqual(b.logs, [])
        self.assertEqual(self.read("b/todo.yaml"), self.read("a/todo.yaml"))
        # Nothing new on either side: nothing committed, nothing pushed.
        self.assert_synced(self.sync("b"), "0 commits pulled, 0 pushed, no conflicts")
        self.assertEqual(self.subjects("b"), [SYNCED, "lists"])

    def test_dirty_tree_after_a_refresh_commits_the_lists_alone(self):
        self.put("a/todo.yaml", DUE)
        self.git("a", "commit", "-q", "-am", "ferns")
        r = self.run_lorvex("-f", "todo.yaml", cwd=self.path("a"))
        self.assertEqual(r.log_messages(), ["refreshing todo.yaml"])
        self.put("a/notes.txt", "notes, changed\n")
        self.put("a/draft.yaml", "todo: [no list of the target]\n")
        a = self.sync("a")
        self.assert_synced(a, "0 commits pulled, 2 pushed, no conflicts")
        self.assertEqual(a.logs, ["committed todo.yaml: " + SYNCED])
        self.assertEqual(self.git("a", "show", "--name-only", "--format=%s", "origin/main").stdout,
                         SYNCED + "\n\ntodo.yaml\n")
        self.assertEqual(self.git("a", "status", "--porcelain").stdout,
                         " M notes.txt\n?? draft.yaml\n")
        self.assertEqual(self.read("a/todo.yaml"), REFRESHED)

    def test_diverged_remote_is_merged_by_the_driver(self):
        self.put("a/todo.yaml", INITIAL.replace("- buy milk\n", "- buy milk\n- from a\n"))
        self.assert_synced(self.sync("a"), "0 commits pulled, 1 pushed, no conflicts")
        # b has an item that came due, which the sync refreshes, and one
        # added by hand.
        self.put("b/todo.yaml", DUE.replace("- call the bank\n", "- call the bank\n- from b\n"))
        b = self.sync("b")
        self.assert_synced(b, "1 commit pulled, 2 pushed, no conflicts")
        self.assertEqual(b.logs, ["refreshing ./todo.yaml", "committed todo.yaml: " + SYNCED])
        merged = REFRESHED.replace("- call the bank\n", "- call the bank\n- from b\n").replace(
            "  schedule: \"0\"\n", "  schedule: \"0\"\n- from a\n")
        self.assertEqual(self.read("b/todo.yaml"), merged)
        self.assertEqual(self.subjects("b")[0], "Merge remote-tracking branch 'origin/main'")
        self.assert_synced(self.sync("a"), "2 commits pulled, 0 pushed, no conflicts")
        self.assertEqual(self.read("a/todo.yaml"), merged)

    def test_pull_rebase_in_the_config_rebases(self):
        self.put("a/todo.yaml", INITIAL.replace("- buy milk\n", "- buy milk\n- from a\n"))
        self.assert_synced(self.sync("a"), "0 commits pulled, 1 pushed, no conflicts")
        self.git("b", "config", "pull.rebase", "true")
        self.put("b/todo.yaml", INITIAL.replace("- call the bank\n", "- call the bank\n- from b\n"))
        self.put("b/notes.txt", "dirty, and stashed over the rebase\n")
        self.assert_synced(self.sync("b"), "1 commit pulled, 1 pushed, no conflicts")
        self.assertEqual(self.subjects("b"), [SYNCED, SYNCED, "lists"])
        # As in a merge: this machine's order, the other machine's new item
        # at the end.
        self.assertEqual(self.read("b/todo.yaml"), INITIAL.replace(
            "- call the bank\n", "- call the bank\n- from b\n- from a\n"))
        self.assertEqual(self.read("b/notes.txt"), "dirty, and stashed over the rebase\n")

    def test_conflict_then_its_resolution(self):
        self.put("a/todo.yaml", INITIAL.replace(
            "- call the bank\n", "- todo: call the bank\n  details: ask about the fee\n"))
        self.assert_synced(self.sync("a"), "0 commits pulled, 1 pushed, no conflicts")
        self.put("b/todo.yaml", INITIAL.replace(
            "- call the bank\n", "- todo: call the bank\n  details: ask for a loan\n"))
        b = self.sync("b")
        self.assert_synced(b, "1 commit pulled, 0 pushed, conflicts kept in todo.yaml", 1)
        self.assertIn("todo.yaml: conflict: \"call the bank\" (todo): details changed on both "
                      "sides, both versions kept", b.logs)
        self.assertEqual(b.logs[-2:], [
            "conflicts kept in todo.yaml: both versions of each conflicting item stand in the "
            "list, as the lines above name them",
            "  to finish: keep one version of each with lorvex -e, then run lorvex-sync again, "
            "which commits the resolution"])
        self.assertEqual(self.git("b", "status", "--porcelain").stdout, "UU todo.yaml\n")
        # Synced again before it is resolved: both versions are still there.
        again = self.sync("b")
        self.assertEqual((again.returncode, again.stdout, again.logs), (1, "", [
            "./todo.yaml: \"call the bank\" stands twice in todo: both versions of a conflict are "
            "still there",
            "  keep the one you want with lorvex -e, then run lorvex-sync again"]))
        self.edit("b", "put(files[0], '- buy milk\\n- todo: call the bank\\n"
                       "  details: ask about the fee\\n')")
        b = self.sync("b")
        self.assert_synced(b, "0 commits pulled, 2 pushed, no conflicts")
        self.assertEqual(b.logs, ["committed the resolution of the merge"])
        self.assertEqual(self.git("b", "status", "--porcelain").stdout, "")
        self.assert_synced(self.sync("a"), "2 commits pulled, 0 pushed, no conflicts")
        self.assertEqual(self.read("a/todo.yaml"), INITIAL.replace(
            "- call the bank\n", "- todo: call the bank\n  details: ask about the fee\n"))

    def test_conflict_in_a_rebase_then_its_resolution(self):
        self.put("a/todo.yaml", INITIAL.replace(
            "- call the bank\n", "- todo: call the bank\n  details: ask about the fee\n"))
        self.assert_synced(self.sync("a"), "0 commits pulled, 1 pushed, no conflicts")
        self.git("b", "config", "pull.rebase", "true")
        self.put("b/todo.yaml", INITIAL.replace(
            "- call the bank\n", "- todo: call the bank\n  details: ask for a loan\n"))
        self.assert_synced(self.sync("b"), "1 commit pulled, 0 pushed, conflicts kept in todo.yaml",
                           1)
        self.edit("b", "put(files[0], '- buy milk\\n- todo: call the bank\\n"
                       "  details: ask for a loan, and about the fee\\n')")
        # In the rebase too, this machine's version comes first.
        with open(self.path("editor.log")) as f:
            self.assertEqual(json.loads(f.readline())["copies"], [
                "- buy milk\n- todo: call the bank\n  details: ask for a loan\n"
                "- todo: call the bank\n  details: ask about the fee\n"])
        b = self.sync("b")
        self.assert_synced(b, "0 commits pulled, 1 pushed, no conflicts")
        self.assertEqual(b.logs, ["committed the resolution and continued the rebase"])
        self.assertEqual(self.subjects("b"), [SYNCED, SYNCED, "lists"])
        self.assertEqual(self.git("b", "status", "--porcelain").stdout, "")

    def test_no_remote_commits_locally(self):
        self.git("b", "remote", "remove", "origin")
        self.put("b/todo.yaml", INITIAL.replace("- buy milk\n", "- buy milk\n- from b\n"))
        b = self.sync("b")
        self.assert_synced(b, "0 commits pulled, 0 pushed: no remote")
        self.assertEqual(b.logs, ["committed todo.yaml: " + SYNCED,
                                  "no remote to sync with: the lists are committed locally"])
        self.assertEqual(self.subjects("b"), [SYNCED, "lists"])

    def test_unreachable_remote_commits_locally(self):
        self.git("b", "remote", "set-url", "origin", self.path("gone.git"))
        self.put("b/todo.yaml", INITIAL.replace("- buy milk\n", "- buy milk\n- from b\n"))
        b = self.sync("b")
        self.assert_synced(b, "0 commits pulled, 0 pushed: origin not reached")
        self.assertIn("fatal: '%s' does not appear to be a git repository" % self.path("gone.git"),
                      b.stderr)
        self.assertEqual(b.logs[-1], "cannot reach origin: the lists are committed locally; run "
                                     "lorvex-sync again once it can be reached")
        self.assertEqual(self.subjects("b"), [SYNCED, "lists"])

    def test_no_driver_registered_stops_before_anything(self):
        self.git("b", "config", "--unset", "merge.lorvex.driver")
        self.put("b/todo.yaml", DUE)
        b = self.sync("b")
        self.assertEqual((b.returncode, b.stdout), (2, ""))
        self.assertEqual(b.logs, NOT_REGISTERED.format(
            why="git config merge.lorvex.driver is not set", commands=CONFIG_COMMAND).split("\n"))
        self.assertEqual(self.read("b/todo.yaml"), DUE)
        self.assertEqual(self.subjects("b"), ["lists"])
        # Without the attribute too.
        self.git("b", "rm", "-q", ".gitattributes")
        self.git("b", "commit", "-q", "-m", "no attributes")
        self.git("b", "push", "-q")
        b = self.sync("b")
        self.assertEqual(b.returncode, 2)
        self.assertEqual(b.logs, NOT_REGISTERED.format(
            why="git config merge.lorvex.driver is not set, and no merge=lorvex attribute in "
                ".gitattributes for todo.yaml",
            commands=CONFIG_COMMAND + ATTRIBUTES_COMMAND.format(top=self.path("b"))).split("\n"))

    def test_a_list_outside_a_work_tree_is_not_synced(self):
        self.put("todo.yaml", INITIAL)
        r = self.sync(".", "-f", "todo.yaml")
        self.assertEqual((r.returncode, r.stdout, r.logs), (2, "", [
            ". is not in a git work tree: lorvex-sync syncs lists kept in a git repository"]))
        self.assertIn("fatal: not a git repository", r.stderr)

    def test_a_driver_that_is_not_found_stops_before_anything(self):
        self.git("b", "config", "merge.lorvex.driver", "lorvex-merge-drive %O %A %B %P")
        self.put("b/todo.yaml", DUE)
        b = self.sync("b")
        self.assertEqual((b.returncode, b.stdout, b.logs), (2, "", [
            "the merge driver's command runs lorvex-merge-drive, which is not found: git would "
            "report every merge of a list as a conflict and keep only this machine's version",
            "  install lorvex-merge-driver on PATH, or give its full path: git config --global "
            "merge.lorvex.driver \"/path/to/lorvex-merge-driver %O %A %B %P\""]))
        self.assertEqual((self.read("b/todo.yaml"), self.subjects("b")), (DUE, ["lists"]))

    def test_a_merge_git_made_without_the_driver_is_not_committed(self):
        self.put("a/todo.yaml", INITIAL.replace("- call the bank\n", "- call the bank\n- from a\n"))
        self.assert_synced(self.sync("a"), "0 commits pulled, 1 pushed, no conflicts")
        mine = INITIAL.replace("- call the bank\n", "- call the bank\n- from b\n")
        self.put("b/todo.yaml", mine)
        self.git("b", "commit", "-q", "-am", "from b")
        # git pull by hand, the driver's command not found.
        self.git("b", "config", "merge.lorvex.driver", "lorvex-merge-drive %O %A %B %P")
        self.assertNotEqual(self.git("b", "pull", "-q", "--no-rebase", check=False).returncode, 0)
        self.assertEqual((self.read("b/todo.yaml"), self.git("b", "status", "--porcelain").stdout),
                         (mine, "UU todo.yaml\n"))
        self.git("b", "config", "merge.lorvex.driver", "lorvex-merge-driver %O %A %B %P")
        b = self.sync("b")
        self.assertEqual((b.returncode, b.stdout, b.logs), (1, "", [
            "./todo.yaml holds one side's version alone: git did not merge it with "
            "lorvex-merge-driver (was it not found?)",
            "  start the merge again: git merge --abort (or git rebase --abort), then run "
            "lorvex-sync again"]))
        self.assertEqual(self.git("b", "status", "--porcelain").stdout, "UU todo.yaml\n")
        # Done as it says, the driver merges.
        self.git("b", "merge", "--abort")
        self.assert_synced(self.sync("b"), "1 commit pulled, 2 pushed, no conflicts")
        self.assertEqual(self.read("b/todo.yaml"), INITIAL.replace(
            "- call the bank\n", "- call the bank\n- from b\n- from a\n"))

    def test_dry_run_says_and_changes_nothing(self):
        self.put("a/todo.yaml", INITIAL.replace("- buy milk\n", "- buy milk\n- from a\n"))
        self.assert_synced(self.sync("a"), "0 commits pulled, 1 pushed, no conflicts")
        self.git("b", "fetch", "-q")
        self.put("b/todo.yaml", DUE)
        before = (self.git("b", "rev-parse", "HEAD", "origin/main").stdout,
                  self.git("b", "status", "--porcelain").stdout)
        b = self.sync("b", "-dry")
        self.assert_synced(b, "dry run: 1 commit to pull, 1 to push, nothing changed")
        self.assertEqual(b.logs, ["would refresh ./todo.yaml", "would commit todo.yaml (\"%s\")" %
                                  SYNCED, "would fetch from origin",
                                  "would merge 1 commit of @{upstream}",
                                  "would push 1 commit to origin"])
        self.assertEqual(self.read("b/todo.yaml"), DUE)
        self.assertEqual((self.git("b", "rev-parse", "HEAD", "origin/main").stdout,
                          self.git("b", "status", "--porcelain").stdout), before)

    def test_conflict_markers_are_refused(self):
        markers = "todo:\n<<<<<<< HEAD\n- buy milk\n=======\n- buy bread\n>>>>>>> other\n"
        self.put("b/todo.yaml", markers)
        b = self.sync("b")
        self.assertEqual((b.returncode, b.stdout, b.logs), (1, "", [
            "./todo.yaml holds git's conflict markers from line 2: git merged it as text, "
            "without lorvex-merge-driver",
            "  keep the lines you want and delete the marker lines (<<<<<<<, =======, >>>>>>>) "
            "in an editor, then run lorvex-sync again"]))
        self.assertEqual(self.read("b/todo.yaml"), markers)
        self.assertEqual(self.subjects("b"), ["lists"])
        # lorvex's reading error says so too, after its first line.
        r = self.run_lorvex("-f", "todo.yaml", cwd=self.path("b"))
        self.assertEqual((r.status, r.out), (2, b""))
        self.assertEqual(r.err.decode().splitlines()[:3], [
            "panic: yaml: line 3: could not find expected ':'",
            "  line 2 opens a conflict of git's text merge (<<<<<<<, =======, >>>>>>>): "
            "lorvex-merge-driver did not merge this file",
            "  keep the lines you want and delete the three marker lines, then register the "
            "driver for the lists: lorvex-sync -setup (man lorvex-merge-driver tells how by "
            "hand)"])


@needs(GIT is not None, "git is not installed (scripts/setup.sh installs it)")
class SetupTest(GitRepos):
    def test_setup_registers_the_driver_then_sync_works(self):
        self.clone("a", register=False)
        self.git("a", "checkout", "-q", "-b", "main")
        self.put("a/todo.yaml", INITIAL)
        self.git("a", "add", ".")
        self.git("a", "commit", "-q", "-m", "lists")
        self.git("a", "push", "-q", "-u", "origin", "main")
        dry = self.sync("a", "-setup", "-dry")
        self.assertEqual((dry.returncode, dry.stdout), (0, ""))
        self.assertEqual(dry.logs, [
            "would run git config --global merge.lorvex.driver 'lorvex-merge-driver %O %A %B %P'",
            "would add the line todo.yaml merge=lorvex to %s/.gitattributes and commit it "
            "(\"Merge the lists with lorvex\")" % self.path("a")])
        self.assertFalse(os.path.exists(self.path(".gitconfig")))
        a = self.sync("a", "-setup")
        self.assertEqual((a.returncode, a.stdout), (0, ""), a.stderr)
        self.assertEqual(a.logs, [
            "registered the merge driver on this machine: git config --global "
            "merge.lorvex.driver 'lorvex-merge-driver %O %A %B %P'",
            "added the line todo.yaml merge=lorvex to %s/.gitattributes and committed it"
            % self.path("a")])
        # --global went to HOME, the test's directory.
        self.assertEqual(self.git(self.dir, "config", "--file", ".gitconfig", "--get",
                                  "merge.lorvex.driver").stdout,
                         "lorvex-merge-driver %O %A %B %P\n")
        self.assertEqual(self.read("a/.gitattributes"), "todo.yaml merge=lorvex\n")
        self.assertEqual(self.subjects("a"), ["Merge the lists with lorvex", "lists"])
        self.assertEqual(self.git("a", "check-attr", "merge", "--", "todo.yaml").stdout,
                         "todo.yaml: merge: lorvex\n")
        again = self.sync("a", "-setup")
        self.assertEqual((again.returncode, again.logs), (0, [
            "lorvex-merge-driver is registered for the lists already: nothing to set up"]))
        self.assert_synced(self.sync("a"), "0 commits pulled, 1 pushed, no conflicts")


@needs(GIT is not None, "git is not installed (scripts/setup.sh installs it)")
class ReadmeTest(GitRepos):
    """The README's section followed literally on two machines: two fresh
    clones, each with a home of its own."""

    def setUp(self):
        super().setUp()
        for name, program in (("lorvex", BIN), ("lorvex-sync", SYNC)):
            os.symlink(program, self.path("bin", name))
        self.clone("first", register=False)
        self.git("first", "checkout", "-q", "-b", "main")
        self.put("first/todo.yaml", INITIAL)
        self.git("first", "add", ".")
        self.git("first", "commit", "-q", "-m", "lists")
        self.git("first", "push", "-q", "-u", "origin", "main")
        for machine in ("a", "b"):
            self.clone(machine, register=False)
            os.mkdir(self.path("home-" + machine))

    def on(self, machine, script):
        env = dict(self.env, HOME=self.path("home-" + machine))
        return subprocess.run(["bash", "-e", "-c", script], cwd=self.path(machine), env=env,
                              capture_output=True, text=True, timeout=120)

    def run_ok(self, machine, script):
        proc = self.on(machine, script)
        self.assertEqual(proc.returncode, 0, script + proc.stdout + proc.stderr)
        return proc

    def test_the_section_on_two_fresh_clones(self):
        section = readme_section("Your lists on several machines")
        per_machine, per_repository, sync = code_blocks(section, "sh")
        check = code_blocks(section, "console")[0]
        self.assertEqual(self.on("a", "lorvex-sync").returncode, 2)  # not set up yet
        for machine in ("a", "b"):
            self.run_ok(machine, per_machine)
        self.run_ok("a", per_repository)
        # What the section shows a check to print, it prints.
        for command, shown in re.findall(r"\$ (.*)\n((?:[^$].*\n)*)", check):
            self.assertEqual(self.run_ok("b" if "config" in command else "a", command).stdout,
                             shown, command)
        self.put("a/todo.yaml", INITIAL.replace("- buy milk\n", "- buy milk\n- from a\n"))
        self.assertEqual(self.run_ok("a", sync).stdout, "0 commits pulled, 2 pushed, no conflicts\n")
        self.put("b/todo.yaml", INITIAL.replace("- call the bank\n", "- call the bank\n- from b\n"))
        self.assertEqual(self.run_ok("b", sync).stdout.splitlines()[-1],
                         "2 commits pulled, 2 pushed, no conflicts")
        self.assertEqual(self.run_ok("a", sync).stdout.splitlines()[-1],
                         "2 commits pulled, 0 pushed, no conflicts")
        # b's order, a's item at its end: the driver merged on b.
        both = INITIAL.replace("- call the bank\n", "- call the bank\n- from b\n- from a\n")
        self.assertEqual((self.read("a/todo.yaml"), self.read("b/todo.yaml")), (both, both))
        self.assertEqual(self.git("a", "check-attr", "merge", "--", "todo.yaml").stdout,
                         "todo.yaml: merge: lorvex\n")
        # lorvex's own copies stay out of git.
        self.put("a/.lorvex-backup-0123456789abcdef.yaml", INITIAL)
        self.assertEqual(self.git("a", "status", "--porcelain").stdout, "")


if __name__ == "__main__":
    unittest.main()

"""Lists kept in git on two machines: two clones of a bare repository, the
merge driver registered as the README says, each side changed by lorvex
itself and by hand, merged by git pull (with merge and with --rebase) and
git cherry-pick."""

import json
import os
import shutil
import subprocess
import sys
import unittest
import zoneinfo
from datetime import datetime

import test_edit
from harness import BIN, LorvexTest, needs

DRIVER = os.path.abspath(os.environ.get("LORVEX_MERGE_DRIVER_BIN") or os.path.join(
    os.path.dirname(BIN), "lorvex-merge-driver"))
GIT = shutil.which("git")
STAMP = "Sat Mar  5 09:07:03 UTC 2022"

INITIAL = """todo:
- buy milk
- call the bank
scheduled:
- todo: water the plants
  schedule: "2999-01-01"
  ts: %s
done: []
""" % STAMP


@needs(GIT is not None, "git is not installed (scripts/setup.sh installs it)")
class GitTest(LorvexTest):
    def setUp(self):
        super().setUp()
        os.mkdir(self.path("bin"))
        self.env.update({
            "PATH": self.path("bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
            "GIT_CONFIG_NOSYSTEM": "1",
            "GIT_AUTHOR_NAME": "A", "GIT_AUTHOR_EMAIL": "a@example.invalid",
            "GIT_COMMITTER_NAME": "A", "GIT_COMMITTER_EMAIL": "a@example.invalid",
        })
        self.git(self.dir, "init", "-q", "--bare", "-b", "main", "origin.git")
        self.git(self.dir, "clone", "-q", "origin.git", "a")
        self.git("a", "checkout", "-q", "-b", "main")
        for line in ("*.yaml merge=lorvex",):
            self.put("a/.gitattributes", line + "\n")
        self.put("a/todo.yaml", INITIAL)
        self.git("a", "add", ".")
        self.git("a", "commit", "-q", "-m", "lists")
        self.git("a", "push", "-q", "origin", "main")
        self.git(self.dir, "clone", "-q", "origin.git", "b")
        for clone in ("a", "b"):
            self.git(clone, "config", "merge.lorvex.driver", DRIVER + " %O %A %B %P")
            self.git(clone, "config", "pull.rebase", "false")

    def git(self, repo, *args, check=True, tz=None):
        env = dict(self.env, TZ=tz) if tz else self.env
        proc = subprocess.run([GIT] + list(args), cwd=self.path(repo), env=env,
                              capture_output=True, text=True, timeout=60)
        if check:
            self.assertEqual(proc.returncode, 0, "git %s: %s%s" % (" ".join(args), proc.stdout,
                                                                  proc.stderr))
        return proc

    def put(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)

    def lorvex(self, repo, *args, tz=None):
        r = self.run_lorvex(*args, cwd=self.path(repo), env={"TZ": tz} if tz else None)
        self.assertEqual(r.status, 0, r.err)
        return r

    def edit(self, repo, body):
        """lorvex -e in `repo` through a stand-in editor running `body`."""
        path = self.path("bin", "vim")
        with open(path, "w") as f:
            f.write(test_edit.EDITOR.format(python=sys.executable, log=self.path("editor.log"),
                                            body=body))
        os.chmod(path, 0o755)
        return self.lorvex(repo, "-e", "-f", "todo.yaml")

    def runs_of_editor(self):
        with open(self.path("editor.log")) as f:
            return [json.loads(line) for line in f]

    def commit(self, repo, message):
        self.git(repo, "commit", "-q", "-a", "-m", message)

    def assert_reads(self, repo, name, content, shown=None):
        """The file holds `content`, and lorvex reads it back as that document
        (shown as `shown` when given: a display shows one item per text)."""
        self.assertEqual(self.read(os.path.join(repo, name)), content)
        r = self.lorvex(repo, "-dry", "-root", "all", "-f", name)
        self.assertEqual(r.out.decode(), (shown or content) + "\n")

    def test_pull_merges_an_edit_with_a_finished_item_and_a_merge(self):
        self.edit("a", "append(files[0], '- from a\\n')")
        self.commit("a", "from a")
        self.git("a", "push", "-q", "origin", "main")
        # b finishes an item by hand, then merges another file into its list.
        self.put("b/todo.yaml", INITIAL.replace("- buy milk\n", "").replace(
            "done: []\n", "done:\n- todo: buy milk\n  ts: %s\n" % STAMP))
        self.put("other.yaml", "todo: [from b]\n")
        self.lorvex("b", "-f", "todo.yaml", "-g", "../other.yaml")
        self.commit("b", "from b")
        pull = self.git("b", "pull", "-q", "--no-rebase", "origin", "main")
        self.assertEqual(pull.stderr, "")
        self.assert_reads("b", "todo.yaml", """todo:
- call the bank
- from b
- from a
scheduled:
- todo: water the plants
  schedule: "2999-01-01"
  ts: %s
done:
- todo: buy milk
  ts: %s
""" % (STAMP, STAMP))
        self.assertEqual(self.git("b", "status", "--porcelain").stdout, "")

    def test_pull_rebase_replays_an_edit_onto_a_refresh(self):
        due = INITIAL.replace("scheduled:\n", "scheduled:\n- todo: water the ferns\n"
                              "  schedule: \"0\"\n  ts: %s\n" % STAMP)
        self.put("a/todo.yaml", due)
        self.commit("a", "ferns")
        self.git("a", "push", "-q", "origin", "main")
        self.git("b", "pull", "-q", "origin", "main")
        # a refreshes: the ferns come due and move to todo.
        r = self.lorvex("a", "-f", "todo.yaml")
        self.assertEqual(r.log_messages(), ["refreshing todo.yaml"])
        self.commit("a", "refresh")
        self.git("a", "push", "-q", "origin", "main")
        # b edits by hand, without a refresh.
        self.put("b/todo.yaml", due.replace(
            "- call the bank\n", "- todo: call the bank\n  details: ask about the fee\n- from b\n"))
        self.commit("b", "details")
        self.git("b", "pull", "-q", "--rebase", "origin", "main")
        self.assert_reads("b", "todo.yaml", """todo:
- buy milk
- todo: call the bank
  details: ask about the fee
- from b
- todo: water the ferns
  schedule: "0"
scheduled:
- todo: water the plants
  schedule: "2999-01-01"
  ts: %s
done: []
""" % STAMP)
        self.assertEqual(self.git("b", "log", "--format=%s").stdout, "details\nrefresh\nferns\nlists\n")

    def test_cherry_pick(self):
        self.git("a", "checkout", "-q", "-b", "side")
        self.put("other.yaml", "todo: [picked]\n")
        self.lorvex("a", "-f", "todo.yaml", "-g", "../other.yaml")
        self.commit("a", "picked")
        self.git("a", "checkout", "-q", "main")
        self.put("a/todo.yaml", INITIAL.replace("- call the bank\n", "").replace(
            "done: []\n", "done:\n- todo: call the bank\n  ts: %s\n" % STAMP))
        self.commit("a", "called")
        self.git("a", "cherry-pick", "side")
        self.assert_reads("a", "todo.yaml", """todo:
- buy milk
- picked
scheduled:
- todo: water the plants
  schedule: "2999-01-01"
  ts: %s
done:
- todo: call the bank
  ts: %s
""" % (STAMP, STAMP))

    def test_file_added_on_both_sides(self):
        self.put("a/home.yaml", "todo:\n- paint\n- todo: fix the door\n  details: hinge\n")
        self.git("a", "add", "home.yaml")
        self.commit("a", "home on a")
        self.git("a", "push", "-q", "origin", "main")
        self.put("b/home.yaml", "todo: [paint, sweep]\n")
        self.git("b", "add", "home.yaml")
        self.commit("b", "home on b")
        self.git("b", "pull", "-q", "origin", "main")
        self.assert_reads("b", "home.yaml", "todo:\n- paint\n- sweep\n- todo: fix the door\n"
                                            "  details: hinge\nscheduled: []\ndone: []\n")

    def test_conflict_keeps_both_versions_and_the_list_reads(self):
        self.put("a/todo.yaml", INITIAL.replace(
            "- call the bank\n", "- todo: call the bank\n  details: ask about the fee\n"))
        self.commit("a", "fee")
        self.git("a", "push", "-q", "origin", "main")
        self.put("b/todo.yaml", INITIAL.replace(
            "- call the bank\n", "- todo: call the bank\n  details: ask for a loan\n"))
        self.commit("b", "loan")
        pull = self.git("b", "pull", "origin", "main", check=False)
        self.assertNotEqual(pull.returncode, 0)
        self.assertIn(" todo.yaml: conflict: \"call the bank\" (todo): details changed on both "
                      "sides, both versions kept\n", pull.stderr)
        self.assertEqual(self.git("b", "status", "--porcelain").stdout, "UU todo.yaml\n")
        both = INITIAL.replace("- call the bank\n", "- todo: call the bank\n  details: ask for a "
                               "loan\n- todo: call the bank\n  details: ask about the fee\n")
        self.assert_reads("b", "todo.yaml", both, shown=INITIAL.replace(
            "- call the bank\n", "- todo: call the bank\n  details: ask for a loan\n"))
        # Resolved as the README says: keep one version (-e shows both), add,
        # commit.
        self.edit("b", "put(files[0], '- buy milk\\n- todo: call the bank\\n"
                       "  details: ask about the fee\\n')")
        self.assertEqual(self.runs_of_editor()[0]["copies"],
                         ["- buy milk\n- todo: call the bank\n  details: ask for a loan\n"
                          "- todo: call the bank\n  details: ask about the fee\n"])
        self.git("b", "add", "todo.yaml")
        self.git("b", "commit", "-q", "--no-edit")
        self.assertEqual(self.read("b/todo.yaml"), INITIAL.replace(
            "- call the bank\n", "- todo: call the bank\n  details: ask about the fee\n"))
        self.assertEqual(self.git("b", "status", "--porcelain").stdout, "")

    def test_leftover_conflict_markers_leave_ours_untouched(self):
        markers = ("todo:\n<<<<<<< HEAD\n- buy milk\n=======\n- buy bread\n>>>>>>> other\n")
        self.put("a/todo.yaml", markers)
        self.commit("a", "botched")
        self.git("a", "push", "-q", "origin", "main")
        mine = INITIAL.replace("- buy milk\n", "- buy milk\n- from b\n")
        self.put("b/todo.yaml", mine)
        self.commit("b", "from b")
        pull = self.git("b", "pull", "origin", "main", check=False)
        self.assertNotEqual(pull.returncode, 0)
        self.assertRegex(pull.stderr, r" cannot merge todo\.yaml: their side \(\S+\) does not "
                         r"read: yaml: line 3: could not find expected ':'\n  line 2 opens a "
                         r"conflict of git's text merge .*\n  keep the lines you want .*; the "
                         r"file is left as it was\n")
        self.assertEqual(self.read("b/todo.yaml"), mine)
        self.lorvex("b", "-dry", "-f", "todo.yaml")
        # The driver itself says so with status 2.
        self.put("base.yaml", INITIAL)
        self.put("ours.yaml", mine)
        self.put("theirs.yaml", markers)
        proc = subprocess.run([DRIVER, "base.yaml", "ours.yaml", "theirs.yaml", "todo.yaml"],
                              cwd=self.dir, env=self.env, capture_output=True, text=True)
        self.assertEqual(proc.returncode, 2)
        self.assertEqual(self.read("ours.yaml"), mine)

    def test_keys_naming_no_field_are_named_and_ours_is_kept_before_they_go(self):
        self.put("a/todo.yaml", INITIAL.replace("done: []\n", "done: []\nowner: a\n"))
        self.commit("a", "a key of a's own")
        self.git("a", "push", "-q", "origin", "main")
        self.put("b/todo.yaml", INITIAL.replace("- call the bank\n", "- call the bank\n- from b\n")
                 + "colour: blue\n")
        self.commit("b", "from b")
        pull = self.git("b", "pull", "origin", "main")
        logged = [line[20:] for line in pull.stderr.splitlines() if line[4:5] == "/"]
        kept = [n for n in os.listdir(self.path("b")) if n.startswith(".lorvex-backup-")]
        self.assertEqual(len(kept), 1, pull.stderr)
        dropped = " names no field and is ignored: its value is not kept when the file is rewritten"
        self.assertEqual(logged[:2], [
            "todo.yaml (our side) line 10: the key \"colour\"" + dropped,
            "todo.yaml (their side) line 9: the key \"owner\"" + dropped])
        self.assertRegex(logged[2], r"^keeping the former content of \S+ in %s: the keys that "
                         r"name no field are not written back$" % self.path("b", kept[0]))
        self.assertEqual(len(logged), 3)
        self.assertEqual(self.read("b/" + kept[0]), INITIAL.replace(
            "- call the bank\n", "- call the bank\n- from b\n") + "colour: blue\n")
        self.assertEqual(self.read("b/todo.yaml"), INITIAL.replace(
            "- call the bank\n", "- call the bank\n- from b\n"))


    def test_pull_rebase_keeps_this_machine_first(self):
        # a deletes an item and edits another; b edits both.
        self.put("a/todo.yaml", INITIAL.replace("- buy milk\n", "- todo: buy milk\n  details: "
                                                "oat\n").replace("- call the bank\n", ""))
        self.commit("a", "a")
        self.git("a", "push", "-q", "origin", "main")
        mine = INITIAL.replace("- buy milk\n", "- todo: buy milk\n  details: soy\n").replace(
            "- call the bank\n", "- todo: call the bank\n  details: ask about the fee\n")
        self.put("b/todo.yaml", mine)
        self.commit("b", "b")
        # Both of git's ways to replay a commit; the second is git am's.
        for backend in ("apply", "merge"):
            with self.subTest(backend=backend):
                self.git("b", "rebase", "--abort", check=False)
                pull = self.git("b", "-c", "rebase.backend=" + backend, "pull", "--rebase",
                                "origin", "main", check=False)
                self.assertNotEqual(pull.returncode, 0)
                self.assertIn(" todo.yaml: conflict: \"buy milk\" (todo): details changed on "
                              "both sides, both versions kept\n", pull.stderr)
                self.assertIn(" todo.yaml: conflict: \"call the bank\" (todo): deleted on their "
                              "side and changed on ours, the changed item kept\n", pull.stderr)
                # b's versions first, as in a merge made on b.
                self.assertEqual(self.read("b/todo.yaml"), INITIAL.replace(
                    "- buy milk\n- call the bank\n", "- todo: buy milk\n  details: soy\n"
                    "- todo: buy milk\n  details: oat\n- todo: call the bank\n"
                    "  details: ask about the fee\n"))
        # A display beside the unresolved conflict names the second version.
        r = self.lorvex("b", "-f", "todo.yaml")
        self.assertEqual(r.out, b"- todo: buy milk\n  details: soy\n- todo: call the bank\n"
                                b"  details: ask about the fee\n\n")
        self.assertEqual(r.log_messages(), [
            "todo.yaml: \"buy milk\" stands twice in todo: both versions of a merge conflict? "
            "lorvex -e shows both"])

    def test_postponement_wins_over_a_refresh_by_the_old_date(self):
        due = INITIAL.replace("scheduled:\n", "scheduled:\n- todo: dentist\n"
                              "  schedule: \"2024-06-05\"\n  ts: %s\n" % STAMP)
        self.put("a/todo.yaml", due)
        self.commit("a", "dentist")
        self.git("a", "push", "-q", "origin", "main")
        self.git("b", "pull", "-q", "origin", "main")
        # a postpones it by hand; b's display moves it to todo by the old date.
        self.put("a/todo.yaml", due.replace("2024-06-05", "2999-06-20"))
        self.commit("a", "postponed")
        self.git("a", "push", "-q", "origin", "main")
        r = self.lorvex("b", "-f", "todo.yaml")
        self.assertIn(b"- todo: dentist\n", r.out)
        self.commit("b", "refresh")
        for rebase in ("--no-rebase", "--rebase"):
            if rebase == "--rebase":
                self.git("b", "reset", "-q", "--hard", "ORIG_HEAD")
            self.git("b", "pull", "-q", rebase, "origin", "main")
            # This machine's order first, the item back in scheduled after it.
            self.assert_reads("b", "todo.yaml", INITIAL.replace("done:", "- todo: dentist\n"
                              "  schedule: \"2999-06-20\"\n  ts: %s\ndone:" % STAMP))
            r = self.lorvex("b", "-f", "todo.yaml")
            self.assertEqual(r.out, b"- buy milk\n- call the bank\n\n")

    def test_subtasks_from_both_sides_and_a_case_only_rename(self):
        start = INITIAL.replace("- call the bank\n", "- call mum\n- todo: trip\n  subtasks:\n"
                                "  - book flights\n")
        self.put("a/todo.yaml", start)
        self.commit("a", "trip")
        self.git("a", "push", "-q", "origin", "main")
        self.git("b", "pull", "-q", "origin", "main")
        self.put("a/todo.yaml", start.replace("- call mum\n", "- call Mum\n").replace(
            "  - book flights\n", "  - book flights\n  - pack\n"))
        self.commit("a", "a")
        self.git("a", "push", "-q", "origin", "main")
        self.put("b/todo.yaml", start.replace("- call mum\n", "- todo: call mum\n  details: "
                                              "sunday\n").replace(
            "  - book flights\n", "  - book flights\n  - visa\n"))
        self.commit("b", "b")
        pull = self.git("b", "pull", "--no-rebase", "origin", "main")
        self.assertRegex(pull.stderr, r"(?m)^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d todo\.yaml: \"call mum\" "
                         r"\(todo\): renamed on their side to \"call Mum\"\n")
        self.assert_reads("b", "todo.yaml", start.replace(
            "- call mum\n", "- todo: call Mum\n  details: sunday\n").replace(
            "  - book flights\n", "  - book flights\n  - visa\n  - pack\n"))

    def test_the_same_instant_written_in_any_zone_reads_the_same(self):
        instant = 1799060400  # 2027-01-04 11:00:00 UTC
        written = {
            "Europe/Berlin": "Mon Jan  4 12:00:00 CET 2027",
            "UTC": "Mon Jan  4 11:00:00 UTC 2027",
            "America/New_York": "Mon Jan  4 06:00:00 EST 2027",
            "Asia/Kolkata": "Mon Jan  4 16:30:00 IST 2027",
            "numeric": "Mon Jan  4 14:00:00 +03 2027",
        }
        items = "".join("- todo: %s\n  schedule: \"2999-01-01\"\n  ts: %s\n" % (k, v)
                        for k, v in written.items())
        self.write("zones.yaml", "scheduled:\n" + items)
        for tz in ("Europe/Berlin", "UTC", "America/New_York", "Asia/Kolkata"):
            with self.subTest(tz=tz):
                r = self.run_lorvex("-dry", "-root", "all", "-f", "zones.yaml", env={"TZ": tz})
                here = datetime.fromtimestamp(instant, zoneinfo.ZoneInfo(tz))
                text = here.strftime("%a %b %e %H:%M:%S %Z %Y")
                # "IST" stands for three offsets; only India's machines know it.
                ist = text if tz == "Asia/Kolkata" else datetime.fromtimestamp(
                    instant + 19800, zoneinfo.ZoneInfo(tz)).strftime("%a %b %e %H:%M:%S %Z %Y")
                want = "".join("- todo: %s\n  schedule: \"2999-01-01\"\n  ts: %s\n"
                               % (k, ist if k == "Asia/Kolkata" else text) for k in written)
                self.assertEqual(r.out.decode(), "todo: []\nscheduled:\n" + want + "done: []\n\n")
                self.assertEqual(r.log_messages(), [] if tz == "Asia/Kolkata" else [
                    "zones.yaml: ts zone abbreviations read as UTC (+00:00): \"IST\" (several "
                    "offsets at that date)"])
        # Two machines in different zones: b in New York rewrites the list
        # (a refresh), a in Berlin adds an item; the merge changes no ts.
        start = INITIAL.replace("scheduled:\n", "scheduled:\n- todo: ferns\n  schedule: \"0\"\n"
                                "  ts: %s\n" % written["Europe/Berlin"]).replace(STAMP, "Sat Mar  5 "
                                "10:07:03 CET 2022")
        self.put("a/todo.yaml", start)
        self.commit("a", "berlin")
        self.git("a", "push", "-q", "origin", "main")
        self.git("b", "pull", "-q", "origin", "main")
        self.lorvex("b", "-f", "todo.yaml", tz="America/New_York")
        self.assertIn("  ts: Sat Mar  5 04:07:03 EST 2022\n", self.read("b/todo.yaml"))
        self.commit("b", "new york")
        self.git("b", "push", "-q", "origin", "main")
        self.put("a/todo.yaml", start.replace("- buy milk\n", "- buy milk\n- from a\n"))
        self.commit("a", "from a")
        pull = self.git("a", "pull", "-q", "--no-rebase", "origin", "main", tz="Europe/Berlin")
        self.assertEqual(pull.stderr, "")
        self.assertEqual(self.read("a/todo.yaml"), """todo:
- buy milk
- from a
- call the bank
- todo: ferns
  schedule: "0"
scheduled:
- todo: water the plants
  schedule: "2999-01-01"
  ts: Sat Mar  5 10:07:03 CET 2022
done: []
""")


class SyncerTest(LorvexTest):
    """A file syncer's conflict copy in a directory target."""

    def test_conflict_copy_is_read_and_named_with_how_to_fold_it_in(self):
        copy = "lists/home.sync-conflict-20231005-101530-ABCDEF7.yaml"
        self.write("lists/root.yaml", "todo: [a]\n")
        self.write("lists/home.yaml", "todo: [b]\n")
        self.write(copy, "todo: [b, c]\n")
        r = self.run_lorvex("-f", "lists")
        self.assertEqual((r.status, r.out), (0, b"- a\n- b\n- c\n\n"))
        self.assertEqual(r.log_messages(), [
            copy + " is a conflict copy of lists/home.yaml made by Syncthing: fold it in with "
            "`lorvex -f lists/home.yaml -g " + copy + "`, then remove the copy"])
        # Done as the line says, the next run is quiet.
        r = self.run_lorvex("-f", "lists/home.yaml", "-g", copy)
        self.assertEqual(r.status, 0, r.err)
        os.remove(self.path(copy))
        r = self.run_lorvex("-f", "lists")
        self.assertEqual((r.status, r.out, r.err), (0, b"- a\n- b\n- c\n\n", b""))
        self.assertEqual(self.read("lists/home.yaml"),
                         "todo:\n- b\n- c\nscheduled: []\ndone: []\n")

    def test_copy_beside_a_single_file_is_named_and_folded_item_by_item(self):
        copy = "todo.sync-conflict-20231005-101530-ABCDEF7.yaml"
        self.write("todo.yaml", "todo:\n- buy printer ink\n- todo: call the bank\n"
                                "  details: ask about the fee\n- water the plants\n")
        # The other machine finished the ink, edited the call, added an item.
        self.write(copy, "todo:\n- todo: call the bank\n  details: ask for a loan\n"
                         "- water the plants\n- from the copy\n"
                         "done:\n- todo: buy printer ink\n  ts: %s\n" % STAMP)
        self.write("other.sync-conflict-20231005-101530-ABCDEF7.yaml", "todo: [not ours]\n")
        r = self.run_lorvex("-f", "todo.yaml")
        self.assertEqual(r.out, b"- buy printer ink\n- todo: call the bank\n"
                                b"  details: ask about the fee\n- water the plants\n\n")
        self.assertEqual(r.log_messages(), [
            copy + " is a conflict copy of todo.yaml made by Syncthing: fold it in with "
            "`lorvex -f todo.yaml -g " + copy + "`, then remove the copy"])
        # The run that folds it in does not name it again.
        r = self.run_lorvex("-f", "todo.yaml", "-g", copy)
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.log_messages(), [
            "todo.yaml: folding " + copy + ": \"buy printer ink\": our version in todo not "
            "taken, the later one in done kept",
            "todo.yaml: conflict with " + copy + ": \"call the bank\" (todo): details changed "
            "on both sides, both versions kept",
            "todo.yaml: \"call the bank\" stands twice in todo: both versions of a merge "
            "conflict? lorvex -e shows both"])
        self.assertEqual(self.read("todo.yaml"), """todo:
- todo: call the bank
  details: ask about the fee
- todo: call the bank
  details: ask for a loan
- water the plants
- from the copy
scheduled: []
done:
- todo: buy printer ink
  ts: %s
""" % STAMP)
        # Any other file merged with -g adds the texts the list lacks, as
        # before: its "call the bank" is not taken.
        self.write("more.yaml", "todo: [{todo: call the bank, details: other}, more]\n")
        r = self.run_lorvex("-f", "todo.yaml", "-g", "more.yaml")
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("- from the copy\n- more\nscheduled: []\n", self.read("todo.yaml"))


if __name__ == "__main__":
    unittest.main()

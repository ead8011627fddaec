#!/usr/bin/env python3
"""The performance goals of lorvex, measured side by side in one run.

Each case is a group of commands (the floor and the tool, or the display
and the refresh) run in turns: one run of each per round, the order of the
group reversed every other round, so that a change in the load of a shared
machine falls on both sides alike. Every run is a child process started
with posix_spawn, its output discarded; the wall time is taken around it,
the CPU time (user + system) comes from wait4, the peak resident memory from
/usr/bin/time (one more run of each command).
The ratio is the tool's median over the reference's median.

Usage (bench/run.sh --goals calls it with the built programs):
  goals.py --lorvex BIN --floor BIN --stub BIN --data DIR [--with-1m]
           [--runs N] [--no-perf] [--before BIN]

--before BIN measures a second build of the tool (the code before a change)
in the same turns, so that before and after compare within one run.

The start-up case adds `perf stat` (task clock, page faults) and the
dynamic loader's own statistics (LD_DEBUG=statistics: relocations and the
cycles spent in it) for both programs, when perf is installed.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def spawn(argv, env):
    """Runs argv once; returns (wall s, cpu s)."""
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
        (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0),
    ]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("goals: %s failed with status %d" % (" ".join(argv), status))
    return wall, usage.ru_utime + usage.ru_stime


def peak_rss(argv, env):
    """Peak resident memory in KB of one run, from /usr/bin/time, else None.

    Not from wait4: a child started from this process keeps the high-water
    mark of this interpreter's memory across its exec.
    """
    if not os.access("/usr/bin/time", os.X_OK):
        return None
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + argv, env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        return int(out.read().split()[-1])


class Command:
    def __init__(self, name, argv, prepare=None):
        self.name, self.argv, self.prepare = name, argv, prepare
        self.wall, self.cpu, self.rss = [], [], None

    def run(self, env, keep):
        if self.prepare:
            self.prepare()
        wall, cpu = spawn(self.argv, env)
        if keep:
            self.wall.append(wall)
            self.cpu.append(cpu)

    def measure_rss(self, env):
        if self.prepare:
            self.prepare()
        self.rss = peak_rss(self.argv, env)

    def median(self):
        return statistics.median(self.wall)

    def cpu_median(self):
        return statistics.median(self.cpu)


def measure(commands, runs, warmup, env):
    for c in commands:
        c.measure_rss(env)
    for r in range(warmup + runs):
        order = commands if r % 2 == 0 else commands[::-1]
        for c in order:
            c.run(env, keep=r >= warmup)


def fmt_rss(kb):
    return "?" if kb is None else "%.1f MB" % (kb / 1024)


def fmt_time(s):
    if s < 0.01:
        return "%.2f ms" % (s * 1e3)
    if s < 10:
        return "%.1f ms" % (s * 1e3)
    return "%.2f s" % s


def perf_stat(argv, repeat, env):
    """task-clock (ms) and page faults per run from `perf stat -r REPEAT`."""
    done = subprocess.run(
        ["perf", "stat", "-x", ",", "-r", str(repeat), "-e", "task-clock,page-faults"] + argv,
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    figures = {}
    for line in done.stderr.splitlines():
        fields = line.split(",")
        if len(fields) >= 3 and fields[2] in ("task-clock", "page-faults"):
            figures[fields[2]] = float(fields[0])
    return figures.get("task-clock"), figures.get("page-faults")


def perf_stat_turns(programs, turns, repeat, env):
    """Median over `turns` perf stat runs of each program, taken in turns."""
    clocks = {label: [] for label, _ in programs}
    faults = {label: [] for label, _ in programs}
    for t in range(turns):
        for label, argv in (programs if t % 2 == 0 else programs[::-1]):
            clock, fault = perf_stat(argv, repeat, env)
            if clock is not None:
                clocks[label].append(clock)
            if fault is not None:
                faults[label].append(fault)
    med = lambda xs: statistics.median(xs) if xs else None
    return {label: (med(clocks[label]), med(faults[label])) for label, _ in programs}


def loader_stats(argv, repeat, env):
    """Median startup cycles in the dynamic loader and the final relocations."""
    cycles, relocations = [], None
    for _ in range(repeat):
        e = dict(env, LD_DEBUG="statistics")
        err = subprocess.run(argv, env=e, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True).stderr
        m = re.search(r"total startup time in dynamic loader: ([0-9,]+) cycles", err)
        if m:
            cycles.append(int(m.group(1).replace(",", "")))
        m = re.search(r"final number of relocations: ([0-9]+)", err)
        if m:
            relocations = int(m.group(1))
    return (statistics.median(cycles) if cycles else None), relocations


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--lorvex", required=True)
    ap.add_argument("--floor", required=True)
    ap.add_argument("--stub", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--with-1m", action="store_true")
    ap.add_argument("--runs", type=int, default=0, help="runs per command (default by case)")
    ap.add_argument("--no-perf", action="store_true")
    ap.add_argument("--before", help="another build of lorvex, measured in the same turns")
    ap.add_argument("--driver", help="the merge driver (default: lorvex-merge-driver beside "
                    "--lorvex)")
    ap.add_argument("--only", help="measure only the cases whose name contains this text")
    args = ap.parse_args()

    env = dict(os.environ, TZ="UTC")
    d = args.data
    work = tempfile.mkdtemp(prefix="lorvex-goals.")
    due = os.path.join(d, "list-100k-due.yaml")

    def display(binary, path):
        return [binary, "-dry", "-root", "todo", "-f", path]

    def refresh(binary, label):
        copy = os.path.join(work, "due-%s.yaml" % label)
        return Command("refresh", [binary, "-root", "todo", "-f", copy],
                       prepare=lambda: shutil.copyfile(due, copy))

    def runs(default):
        return args.runs or default

    # The merge driver over two sides of the 100k list that each added items
    # of their own, OURS restored before every run.
    base = os.path.join(d, "list-100k.yaml")
    with open(base) as f:
        base_text = f.read()
    sides = {}
    for side in ("ours", "theirs"):
        sides[side] = os.path.join(work, side + ".yaml")
        with open(sides[side], "w") as f:
            # The last list of the file is done, its items unindented.
            f.write(base_text + "".join("- added by %s %d\n" % (side, i) for i in range(100)))

    def driver(binary, label):
        path = args.driver or os.path.join(os.path.dirname(binary), "lorvex-merge-driver")
        if not os.access(path, os.X_OK):
            return None  # a build without the driver (--before): no row
        result = os.path.join(work, "merged-%s.yaml" % label)
        return Command("merge driver",
                       [path, base, result, sides["theirs"], "list-100k.yaml"],
                       prepare=lambda: shutil.copyfile(sides["ours"], result))

    # A file the scan of the own layout turns away: the 100k list as another
    # YAML tool writes it (PyYAML, when installed: a comment on top, four-
    # space indentation, flow style for the innermost collections), and the
    # 100k list with a key that names no field on its last line, which the
    # scan reads to its end before it gives up.
    foreign = os.path.join(work, "foreign-100k.yaml")
    try:
        import yaml
        loader = getattr(yaml, "CSafeLoader", yaml.SafeLoader)
        dumper = getattr(yaml, "CSafeDumper", yaml.SafeDumper)
        with open(foreign, "w", encoding="utf-8") as f:
            f.write("# the lists, as another tool keeps them\n")
            yaml.dump(yaml.load(base_text, Loader=loader), f, Dumper=dumper, indent=4,
                      default_flow_style=None, sort_keys=False, allow_unicode=True)
    except ImportError:
        foreign = None
    late = os.path.join(work, "late-100k.yaml")
    with open(late, "w") as f:
        f.write(base_text + "notes: kept by hand\n")

    floor = lambda *a: Command("floor", [args.floor] + list(a))
    # name, the reference (a command, or a function of the tool's binary
    # when the reference is the tool itself), the tool as a function of its
    # binary and a label, further references, runs, warmup, goal (ratio),
    # peak memory goal (MB)
    cases = [
        ("display -dry -root todo, 1k items", floor(d + "/list-1k.yaml"),
         lambda b, l: Command("lorvex", display(b, d + "/list-1k.yaml")), [], runs(41), 3, 1.00,
         None),
        ("display -dry -root todo, 100k items", floor(d + "/list-100k.yaml"),
         lambda b, l: Command("lorvex", display(b, d + "/list-100k.yaml")),
         [Command("floor, parse only", [args.floor, "-parse", d + "/list-100k.yaml"])], runs(15),
         2, 0.40, None),
    ]
    if args.with_1m:
        cases.append(("display -dry -root todo, 1M items", floor(d + "/list-1m.yaml"),
                      lambda b, l: Command("lorvex", display(b, d + "/list-1m.yaml")), [],
                      runs(5), 1, 0.45, 190))
    cases += [
        ("directory of 1,000 files of 100 items", floor(d + "/dir-1000x100"),
         lambda b, l: Command("lorvex", display(b, d + "/dir-1000x100")), [], runs(15), 2, 0.50,
         None),
    ]
    if foreign:
        cases.append(("100k items written by another YAML tool (turned away, to its floor)",
                      floor(foreign), lambda b, l: Command("lorvex", display(b, foreign)), [],
                      runs(15), 2, 1.00, None))
    cases += [
        ("100k items turned away at the last line (to its floor)", floor(late),
         lambda b, l: Command("lorvex", display(b, late)), [], runs(15), 2, None, None),
        ("refresh that rewrites 100k items (to the display)",
         lambda b: Command("display", display(b, d + "/list-100k.yaml")), refresh, [], runs(15), 2,
         1.15, None),
        ("merge driver, two 100k-item lists (to a display of one)",
         lambda b: Command("display", display(b, base)), driver, [], runs(15), 2, 1.50, None),
        ("`lorvex -h` (to a program loading the same libraries)", Command("stub", [args.stub]),
         lambda b, l: Command("lorvex -h", [b, "-h"]), [], runs(301), 20, 1.10, None),
    ]

    binaries = [("now", args.lorvex)] + ([("before", args.before)] if args.before else [])
    rows = []
    if args.only:
        cases = [c for c in cases if args.only in c[0]]
    for name, ref, tool, extras, n, warmup, goal, mem_goal in cases:
        print("  %s: %d runs each" % (name, n), file=sys.stderr)
        pairs = []  # (label, reference, tool) per binary
        for label, binary in binaries:
            r = ref(binary) if callable(ref) else ref
            t = tool(binary, label)
            if t is None:
                continue
            pairs.append((label, r, t))
        commands = []
        for _, r, t in pairs:
            for c in (r, t):
                if c not in commands:
                    commands.append(c)
        measure(commands + extras, n, warmup, env)
        rows.append((name, pairs, extras, goal, mem_goal))
    shutil.rmtree(work, ignore_errors=True)

    print("Medians of interleaved runs, TZ=UTC, %d cores; ratio = tool / reference "
          "(wall time; CPU time = user + system)." % os.cpu_count())
    if args.before:
        print("Rows marked \"before\" run %s in the same turns." % args.before)
    print()
    print("| case | reference | tool | ratio | CPU ratio | peak RSS ref / tool | goal | met |")
    print("|---|---:|---:|---:|---:|---:|---|---|")
    for name, pairs, extras, goal, mem_goal in rows:
        for label, ref, tool in pairs:
            ratio = tool.median() / ref.median()
            cpu_ratio = tool.cpu_median() / ref.cpu_median()
            # A case without a goal is a figure to know (the worst cost of a
            # file turned away).
            met = goal is None or ratio <= goal
            goal_text = "<= %.2fx" % goal if goal is not None else "none"
            if mem_goal:
                met = met and tool.rss is not None and tool.rss / 1024 <= mem_goal
                goal_text += ", <= %d MB" % mem_goal
            shown = name if label == "now" else "%s, before" % name
            print("| %s | %s %s | %s | %.2fx | %.2fx | %s / %s | %s | %s |" % (
                shown, ref.name, fmt_time(ref.median()), fmt_time(tool.median()), ratio,
                cpu_ratio, fmt_rss(ref.rss), fmt_rss(tool.rss), goal_text,
                "-" if goal is None else "yes" if met else "**no**"))
        for extra in extras:
            tool = pairs[0][2]
            print("| %s: tool / %s | %s %s | | %.2fx | %.2fx | %s | | |" % (
                name, extra.name, extra.name, fmt_time(extra.median()),
                tool.median() / extra.median(), tool.cpu_median() / extra.cpu_median(),
                fmt_rss(extra.rss)))

    if args.no_perf or shutil.which("perf") is None:
        print()
        print("(no perf stat figures for the start-up case: --no-perf, or perf not installed)")
        return
    print()
    print("Start-up: `perf stat -r 20`, 11 times in turns (medians), and "
          "`LD_DEBUG=statistics` (median of 21 runs):")
    print()
    print("| program | task-clock | page faults | cycles in the dynamic loader | relocations |")
    print("|---|---:|---:|---:|---:|")
    programs = [("stub", [args.stub])] + [
        ("lorvex -h" if label == "now" else "lorvex -h, before", [binary, "-h"])
        for label, binary in binaries]
    stats = perf_stat_turns(programs, 11, 20, env)
    for label, argv in programs:
        clock, faults = stats[label]
        cycles, relocations = loader_stats(argv, 21, env)
        print("| %s | %s ms | %s | %s | %s |" % (
            label, "%.3f" % clock if clock is not None else "?",
            "%.0f" % faults if faults is not None else "?",
            "%.0f" % cycles if cycles is not None else "?",
            relocations if relocations is not None else "?"))


if __name__ == "__main__":
    main()

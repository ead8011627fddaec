#!/usr/bin/env bash
# End-to-end benchmarks of the lorvex program against the libyaml floor.
#
#   bench/run.sh [--sizes 1k,10k,100k] [--with-1m] [--no-dir] [--runs N]
#                [--build DIR] [--data DIR] [--no-build] [--micro]
#   bench/run.sh --goals [--with-1m] [--runs N]
#
# Builds lorvex, lorvex_floor and lorvex_bench in Release into a build
# directory of its own (default build-release), generates the list files
# (bench/gen_lists.py, fixed seed; only those not present yet) into
# bench/data/, then measures with hyperfine (median wall time, warmup runs)
# and /usr/bin/time (peak resident memory) and prints a markdown table.
#
#   --sizes LIST   item counts to measure, among 1k,10k,100k,1m (default
#                  1k,10k,100k)
#   --with-1m      add the 1m case (about 105 MB per file; takes minutes)
#   --no-dir       skip the 1,000-file directory
#   --runs N       fixed number of runs for every case (default: chosen from
#                  a first run: 3 warmups and at least 10 runs for quick
#                  cases, 5 runs above 0.5 s, 3 runs above 2 s)
#   --micro        also run the micro benchmarks (lorvex_bench)
#   --goals        instead of the table above, the table of the performance
#                  goals (bench/goals.py): the floor and the tool run in
#                  turns, one ratio per case, plus perf stat figures for the
#                  start-up case when perf is installed; saved to
#                  DATA/goals.md
#
# Everything runs with TZ=UTC. The table is also saved to DATA/results.md.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/.." && pwd)"
build="$src/build-release"
data="$here/data"
sizes="1k,10k,100k"
with_dir=1
runs=""
do_build=1
micro=0
goals=0

while [[ $# -gt 0 ]]; do
  case "$1" in
    --sizes) sizes="$2"; shift 2 ;;
    --with-1m) sizes="$sizes,1m"; shift ;;
    --no-dir) with_dir=0; shift ;;
    --runs) runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --data) data="$2"; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --micro) micro=1; shift ;;
    --goals) goals=1; shift ;;
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d'; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

export TZ=UTC
needed=(hyperfine /usr/bin/time python3)
[[ $goals -eq 1 ]] && needed=(python3)
for tool in "${needed[@]}"; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install -y hyperfine time)" >&2; exit 1; }
done

if [[ $do_build -eq 1 ]]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLORVEX_BUILD_TESTS=OFF \
    -DLORVEX_BUILD_BENCH=ON >/dev/null
  targets=(lorvex_cli lorvex_merge_driver lorvex_floor lorvex_bench lorvex_startup_stub)
  [[ -f "$here/schedule_bench.cc" ]] && targets+=(lorvex_schedule_bench)
  cmake --build "$build" --target "${targets[@]}" -j"$(nproc)" >/dev/null
fi
lorvex="$build/lorvex"
floor="$build/lorvex_floor"

if [[ $goals -eq 1 ]]; then
  goal_sizes=1k,100k
  goal_args=()
  if [[ ",$sizes," == *",1m,"* ]]; then
    goal_sizes+=,1m
    goal_args+=(--with-1m)
  fi
  [[ -n "$runs" ]] && goal_args+=(--runs "$runs")
  python3 "$here/gen_lists.py" --out "$data" --sizes "$goal_sizes" --dir
  table="$(python3 "$here/goals.py" --lorvex "$lorvex" --floor "$floor" \
    --stub "$build/lorvex_startup_stub" --data "$data" "${goal_args[@]}")"
  echo "$table"
  echo "$table" >"$data/goals.md"
  exit 0
fi

gen_args=(--out "$data" --sizes "$sizes")
[[ $with_dir -eq 1 ]] && gen_args+=(--dir)
python3 "$here/gen_lists.py" "${gen_args[@]}"

work="$(mktemp -d "${TMPDIR:-/tmp}/lorvex-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
results="$work/results.tsv"
: >"$results"

# measure NAME SIZE FLOORKEY PREPARE CMD...: median wall time and peak RSS.
# PREPARE is a command run before each run ("" for none). A first run under
# /usr/bin/time gives the peak RSS and picks the number of timed runs: at
# least 10 after 3 warmups for quick cases, fewer for slow ones.
measure() {
  local name="$1" size="$2" floorkey="$3" prepare="$4"
  shift 4
  echo "  $name ($size): $*" >&2
  [[ -n "$prepare" ]] && $prepare
  /usr/bin/time -f '%e %M' -o "$work/rss" "$@" >/dev/null 2>/dev/null
  local first rss
  read -r first rss <"$work/rss"
  local hf=(hyperfine -N --style none --export-json "$work/hf.json")
  if [[ -n "$runs" ]]; then
    hf+=(--runs "$runs" --warmup 1)
  elif awk "BEGIN{exit !($first > 2.0)}"; then
    hf+=(--runs 3)
  elif awk "BEGIN{exit !($first > 0.5)}"; then
    hf+=(--runs 5 --warmup 1)
  else
    hf+=(--warmup 3 --min-runs 10)
  fi
  [[ -n "$prepare" ]] && hf+=(--prepare "$prepare")
  "${hf[@]}" "$*" >/dev/null
  local median
  median="$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print(r["median"])' "$work/hf.json")"
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$size" "$floorkey" "$median" "$rss" >>"$results"
}

IFS=',' read -ra size_list <<<"$sizes"
for size in "${size_list[@]}"; do
  f="$data/list-$size.yaml"
  due="$data/list-$size-due.yaml"
  cron="$data/list-$size-cron.yaml"
  echo "size $size" >&2
  measure "floor (libyaml parse+emit)" "$size" "$size" "" "$floor" "$f"
  measure "floor, parse only" "$size" "$size" "" "$floor" -parse "$f"
  measure "display -root todo" "$size" "$size" "" "$lorvex" -dry -root todo -f "$f"
  measure "display -root all" "$size" "$size" "" "$lorvex" -dry -root all -f "$f"
  measure "display todo, cron-heavy" "$size" "$size" "" "$lorvex" -dry -root todo -f "$cron"
  measure "refresh + rewrite (all due)" "$size" "$size" "cp $due $work/due.yaml" \
    "$lorvex" -root todo -f "$work/due.yaml"
done
if [[ $with_dir -eq 1 ]]; then
  d="$data/dir-1000x100"
  echo "directory" >&2
  measure "floor (libyaml parse+emit)" "dir 1000x100" "dir" "" "$floor" "$d"
  measure "display -root todo" "dir 1000x100" "dir" "" "$lorvex" -dry -root todo -f "$d"
  measure "display -root all" "dir 1000x100" "dir" "" "$lorvex" -dry -root all -f "$d"
fi

table="$(python3 - "$results" "$(nproc)" <<'EOF'
import sys, datetime
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
floor = {}
for name, size, key, med, rss in rows:
    if name.startswith("floor (libyaml"):
        floor[key] = float(med)
print("Run of %s, %s cores, TZ=UTC; median wall time (hyperfine), peak RSS "
      "(/usr/bin/time %%M)." % (datetime.date.today().isoformat(), sys.argv[2]))
print()
print("| case | size | median | peak RSS | ratio to floor |")
print("|---|---|---:|---:|---:|")
def fmt_t(s):
    return "%.1f ms" % (s * 1e3) if s < 10 else "%.2f s" % s
times = {}
for name, size, key, med, rss in rows:
    med = float(med)
    times[(name, size)] = med
    ratio = med / floor[key] if key in floor else float("nan")
    print("| %s | %s | %s | %.1f MB | %.2fx |" % (name, size, fmt_t(med), int(rss) / 1024, ratio))
print()
# The performance targets, checked where this run has the figures.
checks = []
def t(name, size):
    return times.get((name, size))
for size in ("100k", "1m"):
    d, fl = t("display -root todo", size), floor.get(size)
    if d and fl:
        checks.append(("display %s within 1.5x of floor" % size, d / fl, 1.5, "%.2fx" % (d / fl)))
d, fl = t("display -root todo", "dir 1000x100"), floor.get("dir")
if d and fl:
    checks.append(("1,000-file directory within 1.5x of floor", d / fl, 1.5, "%.2fx" % (d / fl)))
d = t("display -root todo", "1k")
if d:
    checks.append(("1,000 items under 5 ms", d * 1e3, 5, "%.1f ms" % (d * 1e3)))
for name, size, key, med, rss in rows:
    if name == "display -root todo" and size == "100k":
        checks.append(("peak RSS at 100k under 80 MB", int(rss) / 1024, 80, "%.1f MB" % (int(rss) / 1024)))
a, b = t("display -root todo", "1m"), t("display -root todo", "100k")
if a and b:
    checks.append(("1m at most 11x the 100k time", a / b, 11, "%.1fx" % (a / b)))
a, b = t("refresh + rewrite (all due)", "100k"), t("display -root todo", "100k")
if a and b:
    checks.append(("rewrite of 100k within 2x of display", a / b, 2, "%.2fx" % (a / b)))
if checks:
    print("| target | measured | met |")
    print("|---|---:|---|")
    for what, value, limit, shown in checks:
        print("| %s | %s | %s |" % (what, shown, "yes" if value <= limit else "**no**"))
EOF
)"
echo "$table"
mkdir -p "$data"
echo "$table" >"$data/results.md"

if [[ $micro -eq 1 ]]; then
  echo
  "$build/lorvex_bench" --benchmark_min_time=0.2
  if [[ -x "$build/lorvex_schedule_bench" ]]; then
    echo
    "$build/lorvex_schedule_bench" --benchmark_min_time=0.2
  fi
fi

#!/usr/bin/env bash
# Builds every fuzz target and runs each for SECONDS (default 30), several at
# once. Seeds come from fuzz/corpus/<target>/ and are copied into a scratch
# corpus fuzz/corpus-run/<target>/ (not kept in git) that grows across runs;
# crash reproducers land in fuzz/corpus-run/artifacts/<target>/.
#
#   fuzz/run.sh [SECONDS]
#
# Environment:
#   LORVEX_FUZZ_BUILD_DIR  build directory (default: build-fuzz in the source tree)
#   LORVEX_FUZZ_BIN_DIR    run the fuzzers found here instead of building
#   LORVEX_FUZZ_PARALLEL   fuzzers running at once (default: 6, at most the cores)
#   LORVEX_FUZZ_BUILD_JOBS parallel jobs of the build (default: the cores)
#   LORVEX_FUZZ_TARGETS    the targets to run, separated by spaces (default: all)
set -euo pipefail

seconds="${1:-30}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi

fuzz_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src_dir="$(dirname "$fuzz_dir")"
targets="${LORVEX_FUZZ_TARGETS:-parse_root own_layout read_todo_list roundtrip date_text schedule flags merge3}"

cores="$(nproc 2>/dev/null || echo 2)"
parallel="${LORVEX_FUZZ_PARALLEL:-6}"
[ "$parallel" -gt "$cores" ] && parallel="$cores"
[ "$parallel" -lt 1 ] && parallel=1

if [ -n "${LORVEX_FUZZ_BIN_DIR:-}" ]; then
  bin_dir="$LORVEX_FUZZ_BIN_DIR"
else
  bin_dir="${LORVEX_FUZZ_BUILD_DIR:-$src_dir/build-fuzz}"
  cc="$(command -v clang || command -v clang-14 || true)"
  cxx="$(command -v clang++ || command -v clang++-14 || true)"
  if [ -z "$cxx" ]; then
    echo "run.sh: clang++ not found; the fuzzers need clang with libFuzzer" >&2
    exit 2
  fi
  if [ ! -f "$bin_dir/CMakeCache.txt" ]; then
    CC="$cc" CXX="$cxx" cmake -S "$src_dir" -B "$bin_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLORVEX_BUILD_FUZZ=ON -DLORVEX_SANITIZE=address,undefined \
      -DLORVEX_BUILD_TESTS=OFF -DLORVEX_BUILD_BENCH=OFF >/dev/null
  fi
  build_targets=()
  for t in $targets; do build_targets+=("fuzz_$t"); done
  cmake --build "$bin_dir" --parallel "${LORVEX_FUZZ_BUILD_JOBS:-$cores}" --target "${build_targets[@]}"
fi

run_dir="$fuzz_dir/corpus-run"
mkdir -p "$run_dir"

dict_for() {
  case "$1" in
    schedule | flags) echo "$fuzz_dir/cron.dict" ;;
    *) echo "$fuzz_dir/yaml.dict" ;;
  esac
}

run_one() {
  local t="$1"
  local corpus="$run_dir/$t" artifacts="$run_dir/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  cp -n "$fuzz_dir/corpus/$t/"* "$corpus/" 2>/dev/null || true
  # -timeout: a single input that takes this long is a finding (a hang).
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
    "$bin_dir/fuzz_$t" "$corpus" -dict="$(dict_for "$t")" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$artifacts" >"$run_dir/$t.log" 2>&1
}

echo "fuzzing for ${seconds}s each, $parallel at a time: $targets"
declare -A pids=()
failed=0
for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_one "$t" &
  pids[$t]=$!
done
for t in $targets; do
  status=0
  wait "${pids[$t]}" || status=$?
  execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$run_dir/$t.log" | grep -o '[0-9]*$' || true)"
  if [ "$status" -eq 0 ]; then
    echo "$t: ok, ${execs:-?} executions"
  else
    failed=1
    echo "$t: FAILED (status $status); log $run_dir/$t.log" >&2
    grep -E 'ERROR|SUMMARY|Test unit written|runtime error' "$run_dir/$t.log" | head -20 >&2 || true
  fi
done
exit "$failed"

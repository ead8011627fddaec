#!/usr/bin/env bash
# Lint checks over the tree; any finding fails.
#   - clang-format (the repo's .clang-format) on every tracked C++ file;
#   - clang-tidy (the repo's .clang-tidy) on every tracked source file of the
#     compile database build/compile_commands.json (configured when missing),
#     and on the fuzz targets too when a fuzz build (build-fuzz, see
#     fuzz/run.sh) has a compile database.
# The files compiled for the program and its tests are linted with the flags
# of that build; headers through the sources that include them.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 8 ] && jobs=8

# The layers: the programs (cmd/, bench/, fuzz/) reach the list files through
# their face, listfile/listfile.h, and the frame of a run; the rest of
# listfile/ (the pin, the guard, the installs, the new files, the waiting)
# is its own. The tests and the pausing test build may reach its seams.
face='listfile/(listfile|log|run|run_context|signals|std_streams|flags|heap_policy|fs)\.h'
if inward="$(git grep -nE '#include "listfile/' -- cmd bench fuzz ':!*_test.cc' ':!*/paused_main.cc' |
  grep -vE "#include \"$face\"")"; then
  echo "$inward" >&2
  echo "lint: a program includes a header of listfile/ other than its face" >&2
  exit 1
fi
echo "lint: the programs include listfile/ through its face"

mapfile -t cxx_files < <(git ls-files '*.cc' '*.h')
clang-format --dry-run -Werror "${cxx_files[@]}"
echo "lint: clang-format clean (${#cxx_files[@]} files)"

[ -f build/compile_commands.json ] || cmake -S . -B build >/dev/null

# The tracked sources listed in a compile database, one per line.
sources_of() {
  python3 - "$1" <<'PY'
import json, os, subprocess, sys
tracked = set(subprocess.run(["git", "ls-files", "*.cc"], capture_output=True, text=True,
                             check=True).stdout.split())
root = os.getcwd()
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if path in tracked and path not in seen:
        seen.add(path)
        print(path)
PY
}

status=0
checked=0
declare -A done_files=()
for build in build build-fuzz; do
  db="$build/compile_commands.json"
  [ -f "$db" ] || continue
  files=()
  while IFS= read -r f; do
    [ -n "${done_files[$f]:-}" ] && continue
    done_files[$f]=1
    files+=("$f")
  done < <(sources_of "$db")
  ((${#files[@]} == 0)) && continue
  checked=$((checked + ${#files[@]}))
  # clang-tidy reports "N warnings generated." for warnings it suppressed
  # (system headers, checks that are off); only findings matter here.
  printf '%s\n' "${files[@]}" |
    xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet 2> >(grep -v ' warnings\? generated\.$' >&2) ||
    status=1
done
if ((status != 0)); then
  echo "lint: clang-tidy found problems" >&2
  exit 1
fi
echo "lint: clang-tidy clean ($checked files)"

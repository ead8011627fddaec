#!/usr/bin/env bash
# Sets up the machine, builds lorvex and shows the todo list of the bundled
# example directory. It runs on a copy, so the files in examples/ stay as
# they are even when due items are brought back and the copy is rewritten.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
copy="$(mktemp -d)"
trap 'rm -rf "$copy"' EXIT
cp -R examples/. "$copy/"
./build/lorvex -f "$copy" "$@"

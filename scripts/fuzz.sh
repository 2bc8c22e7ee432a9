#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang (preset `fuzz`) and runs each one for a bounded time.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 30)
# ZMR_BUILD_DIR chooses another build folder than the preset's build-fuzz/. Findings (crash-*,
# leak-*, timeout-*) are written to <build folder>/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
build="${ZMR_BUILD_DIR:-build-fuzz}"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target zmr_fuzzers

findings="$PWD/$build/findings"
mkdir -p "$findings"
# The fuzzers run side by side, each for its own bounded time, each with its output in a log of
# its own that is printed when all have ended.
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
shopt -s nullglob
fuzzers=("$build"/bin/*_fuzz)
for fuzzer in "${fuzzers[@]}"; do
  name="$(basename "$fuzzer")"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "== $name for ${seconds}s"
  mkdir -p "$logs/$name.corpus"
  ("$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/$name-" \
      "$logs/$name.corpus" "${seeds[@]}" >"$logs/$name.log" 2>&1
    echo $? >"$logs/$name.status") &
done
wait
status=0
for fuzzer in "${fuzzers[@]}"; do
  name="$(basename "$fuzzer")"
  echo "== $name"
  tail -n 20 "$logs/$name.log"
  if [ "$(cat "$logs/$name.status" 2>/dev/null)" != 0 ]; then
    echo "!! $name found a failure; see $findings" >&2
    status=1
  fi
done
exit "$status"

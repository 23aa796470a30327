#!/usr/bin/env bash
# Builds one fuzz target with clang (libFuzzer, address and undefined
# sanitizers) and runs it for a bounded time from its seeds.
# Usage: run_fuzz.sh BUILD_DIR TARGET SEEDS_DIR [SECONDS]
# Exit status: 0 no finding, 77 skipped (no clang or libFuzzer), else failure.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: run_fuzz.sh BUILD_DIR TARGET SEEDS_DIR [SECONDS]}"
target="${2:?usage: run_fuzz.sh BUILD_DIR TARGET SEEDS_DIR [SECONDS]}"
seeds="${3:?usage: run_fuzz.sh BUILD_DIR TARGET SEEDS_DIR [SECONDS]}"
seconds="${4:-60}"

# The first of the fuzz tests builds every fuzz target and reader_tests in one go (they share
# their libraries); the others find theirs built.
status=0
"$here/clang_sanitized_build.sh" "$build" plugin_state_fuzz app_rig_fuzz app_settings_fuzz engine_wav_fuzz \
  reader_tests || status=$?
if [ "$status" -ne 0 ]; then
  [ "$status" -eq 77 ] && echo "$target skipped"
  exit "$status"
fi

# New inputs go to a scratch corpus; the checked-in seeds are only read.
corpus="$build/$target-corpus"
findings="$build/$target-findings"
rm -rf "$corpus"
mkdir -p "$corpus" "$findings"
"$build/tests/$target" -max_total_time="$seconds" -timeout=10 -error_exitcode=1 -rss_limit_mb=2048 \
  -max_len=70000 -print_final_stats=1 -artifact_prefix="$findings/" \
  "$corpus" "$seeds"

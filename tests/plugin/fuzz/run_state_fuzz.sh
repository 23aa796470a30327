#!/usr/bin/env bash
# Builds the state-chunk fuzz target with clang (libFuzzer, address and
# undefined sanitizers) and runs it for a bounded time from the seed chunks.
# Usage: run_state_fuzz.sh BUILD_DIR [SECONDS]
# Exit status: 0 no finding, 77 skipped (no clang or libFuzzer), else failure.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build="${1:?usage: run_state_fuzz.sh BUILD_DIR [SECONDS]}"
seconds="${2:-60}"
jobs="${TV_FUZZ_JOBS:-2}"

cxx="$(command -v clang++ || command -v clang++-14 || true)"
if [ -z "$cxx" ]; then
  echo "state fuzz skipped: clang++ is not installed"
  exit 77
fi
probe_dir="$(mktemp -d)"
trap 'rm -rf "$probe_dir"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe_dir/p.cpp"
if ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe_dir/p.cpp" -o "$probe_dir/p" >/dev/null 2>&1; then
  echo "state fuzz skipped: $cxx cannot link libFuzzer (install libclang-rt-14-dev)"
  exit 77
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" -DTV_SANITIZE=ON -DTV_FUZZ=ON -DTV_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target plugin_state_fuzz

# New inputs go to a scratch corpus; the checked-in seeds are only read.
corpus="$build/state-fuzz-corpus"
rm -rf "$corpus"
mkdir -p "$corpus" "$build/state-fuzz-findings"
"$build/tests/plugin_state_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=70000 -print_final_stats=1 -artifact_prefix="$build/state-fuzz-findings/" \
  "$corpus" "$here/seeds"

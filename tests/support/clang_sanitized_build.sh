#!/usr/bin/env bash
# Configures a clang build with address and undefined-behaviour sanitizers and
# libFuzzer's coverage (the fuzz targets' build, which also holds reader_tests)
# and builds the named targets in it.
# Usage: clang_sanitized_build.sh BUILD_DIR TARGET...
# Exit status: 0 built, 77 no clang or libFuzzer, else failure.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:?usage: clang_sanitized_build.sh BUILD_DIR TARGET...}"
shift
jobs="${TV_FUZZ_JOBS:-2}"

cxx="$(command -v clang++ || command -v clang++-14 || true)"
if [ -z "$cxx" ]; then
  echo "skipped: clang++ is not installed"
  exit 77
fi
probe_dir="$(mktemp -d)"
trap 'rm -rf "$probe_dir"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe_dir/p.cpp"
if ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe_dir/p.cpp" -o "$probe_dir/p" >/dev/null 2>&1; then
  echo "skipped: $cxx cannot link libFuzzer (install libclang-rt-14-dev)"
  exit 77
fi

# Configured once: the fuzz targets and reader_tests share the build, and a build folder
# configured with the same settings needs no second configure (the build itself runs cmake
# again when a CMakeLists.txt changed).
settings=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx"
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" -DTV_SANITIZE=ON -DTV_FUZZ=ON -DTV_READER_TESTS=ON -DTV_BENCH=OFF)
stamp="$build/tv-configured-with"
if [ ! -f "$build/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "${settings[*]}" ]; then
  cmake -S "$root" -B "$build" "${settings[@]}" >/dev/null
  printf '%s' "${settings[*]}" >"$stamp"
fi
cmake --build "$build" -j "$jobs" --target "$@"

#!/usr/bin/env bash
# Builds reader_tests (the readers' and parsers' tests) in the fuzz targets'
# clang build, under address and undefined-behaviour sanitizers, and runs it.
# Usage: run_sanitized_readers.sh BUILD_DIR [gtest arguments...]
# Exit status: the tests' (77 when clang or libFuzzer is missing).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: run_sanitized_readers.sh BUILD_DIR [gtest arguments...]}"
shift
"$here/clang_sanitized_build.sh" "$build" reader_tests
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  "$build/tests/reader_tests" "$@"

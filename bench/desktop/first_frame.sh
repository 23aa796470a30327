#!/usr/bin/env bash
# The desktop program's first drawn frame after start, under an Xvfb of its own with
# software OpenGL (as the end-to-end test runs it): builds the Release benchmark binary
# in build-bench/ unless BUILD_DIR names another build, then runs desktop_first_frame.
#   bench/desktop/first_frame.sh [extra benchmark arguments]
# Prints the machine's load first: the figure is meant for a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${BUILD_DIR:-build-bench}
if [ -z "${BUILD_DIR:-}" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTV_SANITIZE=OFF -DTV_TSAN=OFF \
    -DTV_TESTS=OFF -DTV_BENCH=ON >/dev/null
fi
cmake --build "$build_dir" -j 4 --target desktop_first_frame >/dev/null

display=""
for n in $(seq 140 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=$n; break; }
done
[ -n "$display" ] || { echo "no free display number" >&2; exit 1; }
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
DISPLAY=":$display" "$build_dir/bench/desktop_first_frame" --benchmark_filter=desktop_first_frame "$@"

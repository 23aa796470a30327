# The factor the test scripts multiply the bounds of their waits by (sourced, not run; POSIX
# sh): TV_TEST_TIME_SCALE (1 to 100, default 1) times the sanitizers' slowdown
# (TV_SANITIZER_SLOWDOWN, which CTest sets in those builds) times how far the machine is
# loaded beyond its cores (the one-minute load over the processor count, 1 to 8), rounded up
# to a whole number. The tests' C++ waits use the same figure (tv_test/sanitizer_slowdown.hpp).
# A wait still ends as soon as its condition holds.
tv_time_scale() {
  awk -v env="${TV_TEST_TIME_SCALE:-1}" -v san="${TV_SANITIZER_SLOWDOWN:-1}" \
      -v cores="$(nproc 2>/dev/null || echo 1)" '
    function whole(x, lo, hi) { x += 0; if (x < lo) x = lo; if (x > hi) x = hi; return x }
    BEGIN {
      load = 0
      if ((getline line < "/proc/loadavg") > 0) { split(line, f, " "); load = f[1] + 0 }
      l = whole(load / (cores > 0 ? cores : 1), 1, 8)
      s = whole(env, 1, 100) * whole(san, 1, 100) * l
      printf "%d\n", (s == int(s)) ? s : int(s) + 1
    }'
}
# tv_scaled SECONDS: the bound SECONDS times the factor.
tv_scaled() { echo $(( $1 * $(tv_time_scale) )); }

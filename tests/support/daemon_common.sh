# Shared helpers of the test daemon fixtures (sourced, not run).

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds;
# fails after SECONDS.
wait_for() {
  local limit=$(( $1 * 10 )); shift
  local i=0
  until "$@" >/dev/null 2>&1; do
    i=$((i + 1))
    if [ "$i" -ge "$limit" ]; then return 1; fi
    sleep 0.1
  done
}

# stop_pidfile FILE COMM: stops the process whose pid FILE holds, but only if
# it still runs the program COMM (a recycled pid belongs to someone else).
# TERM first, KILL after 5 s; the pid file goes either way.
stop_pidfile() {
  local file=$1 comm=$2 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  rm -f "$file"
  case "$pid" in ''|*[!0-9]*) return 0 ;; esac
  [ -r "/proc/$pid/comm" ] || return 0
  case "$(cat "/proc/$pid/comm" 2>/dev/null)" in "$comm"*) ;; *) return 0 ;; esac
  kill -TERM "$pid" 2>/dev/null || return 0
  local i=0
  while still_running "$pid" && [ "$i" -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  if still_running "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
}

# still_running PID: alive and not merely a zombie waiting for its parent.
still_running() {
  local state
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

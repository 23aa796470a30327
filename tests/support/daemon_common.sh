# Shared helpers of the test daemon fixtures (sourced, not run).

. "$(dirname "${BASH_SOURCE[0]}")/time_scale.sh"

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds;
# fails after SECONDS times the machine's scale (time_scale.sh).
wait_for() {
  local limit=$(( $1 * 10 * $(tv_time_scale) )); shift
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

# start_private_bus BUS_DIR SOCKET TYPE: a dbus-daemon of the given bus type
# listening on SOCKET, open to every local user, configured and logged in
# BUS_DIR, its pid in BUS_DIR/dbus.pid. Fails when the socket does not appear
# within 20 s.
start_private_bus() {
  local bus_dir=$1 socket=$2 type=$3
  cat >"$bus_dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$type</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$bus_dir/bus.conf" --nofork --nopidfile --nosyslog \
    </dev/null >"$bus_dir/dbus.log" 2>&1 &
  echo $! >"$bus_dir/dbus.pid"
  if ! wait_for 20 test -S "$socket"; then
    echo "dbus-daemon did not come up:" >&2; cat "$bus_dir/dbus.log" >&2 || true
    return 1
  fi
}

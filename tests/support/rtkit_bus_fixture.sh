#!/usr/bin/env bash
# A private dbus-daemon at DIR/bus/system_bus_socket (tests reach it through
# DBUS_SYSTEM_BUS_ADDRESS) hosting the fake RealtimeKit, which logs its calls
# to DIR/bus/rtkit.log.
#   rtkit_bus_fixture.sh start DIR   |   rtkit_bus_fixture.sh stop DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/daemon_common.sh"

cmd=${1:?start or stop}
dir=${2:?fixture folder}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
bus_dir="$dir/bus"
socket="$bus_dir/system_bus_socket"
address="unix:path=$socket"

stop_all() {
  stop_pidfile "$bus_dir/rtkit.pid" python3
  stop_pidfile "$bus_dir/dbus.pid" dbus-daemon
}

has_rtkit() {
  dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.RealtimeKit1 | grep -q "boolean true"
}

case "$cmd" in
  start)
    stop_all
    rm -rf "$bus_dir"
    mkdir -p "$bus_dir"
    if ! start_private_bus "$bus_dir" "$socket" tessarvolind-test-system; then
      stop_all; exit 1
    fi
    : >"$bus_dir/rtkit.log"
    /usr/bin/python3 "$here/fake_realtimekit.py" "$address" "$bus_dir/rtkit.log" \
      </dev/null >"$bus_dir/rtkit.stdout" 2>&1 &
    echo $! >"$bus_dir/rtkit.pid"
    rtkit_up() { kill -0 "$(cat "$bus_dir/rtkit.pid")" && has_rtkit; }
    if ! wait_for 20 rtkit_up; then
      echo "fake RealtimeKit did not come up:" >&2; cat "$bus_dir/rtkit.stdout" >&2 || true
      stop_all; exit 1
    fi
    ;;
  stop)
    stop_all
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac

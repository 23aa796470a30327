#!/usr/bin/env bash
# A private session bus at DIR/portal/bus_socket (tests reach it through
# DBUS_SESSION_BUS_ADDRESS) hosting the fake file chooser portal, which keeps
# its calls and answers under DIR/portal (see fake_file_chooser_portal.py).
#   portal_bus_fixture.sh start DIR   |   portal_bus_fixture.sh stop DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/daemon_common.sh"

cmd=${1:?start or stop}
dir=${2:?fixture folder}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)/portal
socket="$dir/bus_socket"
address="unix:path=$socket"

stop_all() {
  stop_pidfile "$dir/portal.pid" python3
  stop_pidfile "$dir/dbus.pid" dbus-daemon
}

has_portal() {
  dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.portal.Desktop | grep -q "boolean true"
}

case "$cmd" in
  start)
    stop_all
    rm -rf "$dir"
    mkdir -p "$dir/calls" "$dir/answers"
    if ! start_private_bus "$dir" "$socket" session; then
      stop_all; exit 1
    fi
    /usr/bin/python3 "$here/fake_file_chooser_portal.py" "$address" "$dir" \
      </dev/null >"$dir/portal.stdout" 2>&1 &
    echo $! >"$dir/portal.pid"
    portal_up() { kill -0 "$(cat "$dir/portal.pid")" && has_portal; }
    if ! wait_for 20 portal_up; then
      echo "fake portal did not come up:" >&2; cat "$dir/portal.stdout" >&2 || true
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

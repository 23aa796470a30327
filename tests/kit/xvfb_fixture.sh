#!/bin/sh
# Starts or stops a private Xvfb server (the kit's picture tests, the editor's window tests).
# Usage: xvfb_fixture.sh start|stop STATE_DIR [DEPTH]   (depth 24 unless given)
set -eu
action=$1
state=$2
depth=${3:-24}
. "$(dirname "$0")/../support/time_scale.sh"
case "$action" in
start)
  limit=$((100 * $(tv_time_scale)))
  mkdir -p "$state"
  rm -f "$state/display" "$state/pid"
  Xvfb -displayfd 3 -screen 0 1280x1024x"$depth" -nolisten tcp 3>"$state/display" >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/pid"
  i=0
  while [ ! -s "$state/display" ]; do
    i=$((i + 1))
    if [ "$i" -gt "$limit" ]; then
      echo "Xvfb did not report a display within $((limit / 10)) s" >&2
      cat "$state/xvfb.log" >&2 || true
      exit 1
    fi
    if ! kill -0 "$(cat "$state/pid")" 2>/dev/null; then
      echo "Xvfb exited" >&2
      cat "$state/xvfb.log" >&2 || true
      exit 1
    fi
    sleep 0.1
  done
  echo "Xvfb on :$(cat "$state/display") (pid $(cat "$state/pid"))"
  ;;
stop)
  [ -s "$state/pid" ] || exit 0
  pid=$(cat "$state/pid")
  kill "$pid" 2>/dev/null || true
  i=0
  while kill -0 "$pid" 2>/dev/null; do
    i=$((i + 1))
    if [ "$i" -gt 50 ]; then
      kill -9 "$pid" 2>/dev/null || true
      break
    fi
    sleep 0.1
  done
  rm -f "$state/pid" "$state/display"
  ;;
*)
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
  ;;
esac

#!/bin/sh
# Starts or stops the editor tests' two private Xvfb servers: depth 24 ("display") and
# depth 16 ("display16").
# Usage: xvfb_fixture.sh start|stop STATE_DIR
set -eu
action=$1
state=$2

start_one() {
  name=$1
  depth=$2
  rm -f "$state/$name" "$state/$name.pid"
  Xvfb -displayfd 3 -screen 0 1280x1024x"$depth" -nolisten tcp 3>"$state/$name" >"$state/$name.log" 2>&1 &
  echo $! >"$state/$name.pid"
  i=0
  while [ ! -s "$state/$name" ]; do
    i=$((i + 1))
    if [ "$i" -gt 100 ]; then
      echo "Xvfb (depth $depth) did not report a display within 10 s" >&2
      cat "$state/$name.log" >&2 || true
      exit 1
    fi
    if ! kill -0 "$(cat "$state/$name.pid")" 2>/dev/null; then
      echo "Xvfb (depth $depth) exited" >&2
      cat "$state/$name.log" >&2 || true
      exit 1
    fi
    sleep 0.1
  done
  echo "Xvfb depth $depth on :$(cat "$state/$name") (pid $(cat "$state/$name.pid"))"
}

stop_one() {
  name=$1
  [ -s "$state/$name.pid" ] || return 0
  pid=$(cat "$state/$name.pid")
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
  rm -f "$state/$name.pid" "$state/$name"
}

case "$action" in
start)
  mkdir -p "$state"
  start_one display 24
  start_one display16 16
  ;;
stop)
  stop_one display
  stop_one display16
  ;;
*)
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
  ;;
esac

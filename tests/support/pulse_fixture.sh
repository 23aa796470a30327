#!/usr/bin/env bash
# Per-run PulseAudio daemon and the ALSA configuration the audio tests use.
#   pulse_fixture.sh start DIR   starts the daemon, writes DIR/alsa.conf
#   pulse_fixture.sh stop DIR    stops the daemon by its recorded pid
#   pulse_fixture.sh spare-start DIR / spare-stop DIR
#                                a second daemon (sink "sparesink") that a test
#                                starts and kills itself to lose a device
# Works as root: the daemon runs in user mode with its own runtime folder,
# home and cookie under DIR, loads only the modules named here (-n) and never
# exits on idle.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/daemon_common.sh"

cmd=${1:?start or stop}
dir=${2:?fixture folder}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
pulse_dir="$dir/pulse"
socket="$pulse_dir/native"
server="unix:$socket"

pulse_env() {
  export HOME="$pulse_dir/home"
  export XDG_RUNTIME_DIR="$pulse_dir/runtime"
  export XDG_CONFIG_HOME="$pulse_dir/home/.config"
  export PULSE_RUNTIME_PATH="$pulse_dir/runtime/pulse"
  export PULSE_STATE_PATH="$pulse_dir/state"
  export PULSE_COOKIE="$pulse_dir/cookie"
  export PULSE_SERVER="$server"
  unset DBUS_SESSION_BUS_ADDRESS
  unset DISPLAY
}

write_alsa_conf() {
  # Hinted pulse PCMs on the test sinks, a pulse PCM aimed at a dead server,
  # file PCMs over null (FILE / INFILE arguments), and hw, plug and null
  # definitions for the hardware probe. Self-contained: nothing of the
  # machine's own ALSA configuration leaks in.
  cat >"$dir/alsa.conf" <<CONF
pcm.!default {
  type pulse
  server "$server"
  device nullsink
  handle_underrun true
  hint { show on description "Test default (nullsink)" }
}
pcm.tv_pulse_null {
  type pulse
  server "$server"
  device nullsink
  handle_underrun true
  hint { show on description "Test sink nullsink" }
}
pcm.tv_pulse_other {
  type pulse
  server "$server"
  device othersink
  handle_underrun true
  hint { show on description "Test sink othersink" }
}
pcm.tv_pulse_inject {
  type pulse
  server "$server"
  device inject
  handle_underrun true
  hint { show on description "Test sink inject" }
}
pcm.tv_pulse_monitor {
  type pulse
  server "$server"
  device nullsink.monitor
  handle_underrun true
  hint { show on description "Monitor of nullsink" }
}
pcm.tv_pulse_inject_monitor {
  type pulse
  server "$server"
  device inject.monitor
  handle_underrun true
  hint { show on description "Monitor of inject" }
}
pcm.tv_spare_out {
  type pulse
  server "unix:$dir/spare/native"
  device sparesink
  handle_underrun true
  hint { show on description "Spare daemon's sink" }
}
pcm.tv_spare_monitor {
  type pulse
  server "unix:$dir/spare/native"
  device sparesink.monitor
  handle_underrun true
  hint { show on description "Monitor of the spare daemon's sink" }
}
pcm.tv_pulse_missing {
  type pulse
  server "$server"
  device no_such_source
  hint { show on description "Pulse PCM on a source the daemon lacks" }
}
pcm.tv_pulse_dead {
  type pulse
  server "unix:$pulse_dir/no-such-socket"
  device nullsink
  hint { show on description "Pulse PCM without a server" }
}
pcm.tv_file_out {
  @args [ FILE ]
  @args.FILE { type string }
  type file
  slave.pcm { type null }
  file \$FILE
  format raw
}
pcm.tv_file_in {
  @args [ INFILE ]
  @args.INFILE { type string }
  type file
  slave.pcm { type null }
  file "/dev/null"
  infile \$INFILE
  format raw
}
pcm.tv_null { type null }
pcm.tv_hw { type hw card 0 device 0 }
pcm.tv_plughw { type plug slave.pcm { type hw card 0 device 0 } }
pcm.tv_plugnull { type plug slave.pcm { type null } }
CONF
}

# start_daemon FOLDER SINK_MODULE_ARGS...: one daemon in FOLDER (socket FOLDER/native).
start_daemon() {
  local d=$1; shift
  stop_pidfile "$d/pid" pulseaudio
  rm -rf "$d"
  mkdir -p "$d/home/.config/pulse" "$d/runtime/pulse" "$d/state"
  chmod 700 "$d/runtime" "$d/runtime/pulse"
  head -c 256 /dev/urandom >"$d/cookie"
  cp "$d/cookie" "$d/home/.config/pulse/cookie"
  (
    pulse_dir=$d
    server="unix:$d/native"
    pulse_env
    pulseaudio --system=false -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
      --disable-shm=yes --log-target=file:"$d/pulse.log" --log-level=notice \
      -L "module-native-protocol-unix socket=$d/native auth-anonymous=1" \
      "$@" </dev/null >"$d/stdout.log" 2>&1 &
    echo $! >"$d/pid"
  )
  up() { kill -0 "$(cat "$d/pid")" && PULSE_SERVER="unix:$d/native" pactl info; }
  if ! wait_for 20 up; then
    echo "PulseAudio did not come up in $d; log:" >&2
    cat "$d/pulse.log" "$d/stdout.log" >&2 || true
    stop_pidfile "$d/pid" pulseaudio
    return 1
  fi
}

case "$cmd" in
  spare-start)
    sink_args="format=float32le rate=48000 channels=2"
    start_daemon "$dir/spare" \
      -L "module-null-sink sink_name=sparesink $sink_args" \
      -L "module-null-source source_name=spare_idle $sink_args" \
      -L "module-loopback source=spare_idle sink=sparesink"
    ;;
  spare-stop)
    stop_pidfile "$dir/spare/pid" pulseaudio
    ;;
  start)
    stop_pidfile "$pulse_dir/pid" pulseaudio
    rm -rf "$pulse_dir"
    mkdir -p "$pulse_dir/home/.config/pulse" "$pulse_dir/runtime/pulse" "$pulse_dir/state"
    chmod 700 "$pulse_dir/runtime" "$pulse_dir/runtime/pulse"
    head -c 256 /dev/urandom >"$pulse_dir/cookie"
    cp "$pulse_dir/cookie" "$pulse_dir/home/.config/pulse/cookie"
    write_alsa_conf
    pulse_env
    sink_args="format=float32le rate=48000 channels=2"
    pulseaudio --system=false -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
      --disable-shm=yes --log-target=file:"$pulse_dir/pulse.log" --log-level=notice \
      -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
      -L "module-null-sink sink_name=nullsink $sink_args" \
      -L "module-null-sink sink_name=othersink $sink_args" \
      -L "module-null-sink sink_name=inject $sink_args" \
      -L "module-null-source source_name=tv_idle_source $sink_args" \
      -L "module-loopback source=tv_idle_source sink=nullsink" \
      -L "module-loopback source=tv_idle_source sink=inject" \
      </dev/null >"$pulse_dir/stdout.log" 2>&1 &
    echo $! >"$pulse_dir/pid"
    pulse_up() { kill -0 "$(cat "$pulse_dir/pid")" && pactl --server="$server" info; }
    if ! wait_for 20 pulse_up; then
      echo "PulseAudio did not come up; log:" >&2
      cat "$pulse_dir/pulse.log" "$pulse_dir/stdout.log" >&2 || true
      stop_pidfile "$pulse_dir/pid" pulseaudio
      exit 1
    fi
    # The daemon's first stream is slow; let it happen here, not in a test.
    head -c 19200 /dev/zero | timeout 10 pacat --server="$server" --playback -d nullsink \
      --format=float32le --rate=48000 --channels=2 --raw >/dev/null 2>&1 || true
    ;;
  stop)
    stop_pidfile "$dir/spare/pid" pulseaudio
    stop_pidfile "$pulse_dir/pid" pulseaudio
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac

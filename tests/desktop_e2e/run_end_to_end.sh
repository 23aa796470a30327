#!/usr/bin/env bash
# Plays the desktop program as a person would: under the kit's Xvfb, with its audio on the
# test PulseAudio daemon's null sink, driven by xdotool at the window's layout coordinates,
# its screen taken with ImageMagick and its sound recorded from nullsink.monitor.
#   run_end_to_end.sh PROGRAM AUDIO_CHECK XVFB_STATE AUDIO_DAEMONS OUT_DIR
# Every wait is bounded, its bound scaled to the machine (tests/support/time_scale.sh); the
# program and parecord are stopped by their pids.
set -euo pipefail
. "$(dirname "$0")/../support/time_scale.sh"
scale=$(tv_time_scale)
program=$1
audio_check=$2
xvfb_state=$3
daemons=$4
out=$5
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.f32 "$out"/*.log

export DISPLAY=":$(cat "$xvfb_state/display")"
export ALSA_CONFIG_PATH="$daemons/alsa.conf"
export PULSE_SERVER="unix:$daemons/pulse/native"
export PULSE_COOKIE="$daemons/pulse/cookie"
export LIBGL_ALWAYS_SOFTWARE=1
# ImageMagick's worker threads spin against the program on a shared machine; one will do.
export MAGICK_THREAD_LIMIT=1
unset WAYLAND_DISPLAY
# The tools read the window titles ("• Rig — Tessarvolind") as UTF-8.
export LC_ALL=C.UTF-8

work=$(mktemp -d /tmp/tv-e2e-XXXXXX)
app_pid=""
rec_pid=""
cleanup() {
  [ -n "$rec_pid" ] && kill "$rec_pid" 2>/dev/null || true
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=()
unmeasured=()
fail() { echo "FAIL: $*"; failures+=("$*"); }
note() { echo "-- $*"; }

# wait_for SECONDS COMMAND...: polls every 0.2 s until COMMAND succeeds, for at most SECONDS
# times the machine's scale.
wait_for() {
  local limit=$(( $1 * scale )); shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.2
  done
}

data_home() {
  local home=$1
  mkdir -p "$home/Zenvik Software/Tessarvolind"
  cat >"$home/Zenvik Software/Tessarvolind/settings.json" <<JSON
{"schemaVersion":1,"audio":{"input":"tv_pulse_inject_monitor","output":"tv_pulse_null","sampleRate":48000,"bufferFrames":512}}
JSON
}

prog_args=()
window=""
win_x=0
win_y=0
start_program() {
  local home=$1; shift
  # TV_E2E_PRELOAD (sanitizer builds): libraries kept loaded in the program, so that its
  # sanitizer can still name their frames at exit.
  TESSARVOLIND_DATA_HOME="$home" "$@" ${TV_E2E_PRELOAD:+"LD_PRELOAD=$TV_E2E_PRELOAD"} "$program" "${prog_args[@]}" \
    >"$out/program-$run.log" 2>&1 &
  app_pid=$!
  # Found by its class: xdotool cannot read a UTF-8 window name with "—" in it.
  if ! wait_for 30 xdotool search --class 'tessarvolind' ; then
    fail "run $run: no Tessarvolind window within $((30 * scale)) s"
    kill "$app_pid" 2>/dev/null || true
    app_pid=""
    return 1
  fi
  window=$(xdotool search --class 'tessarvolind' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  win_x=$X
  win_y=$Y
  note "run $run: window $window at $X,$Y size ${WIDTH}x$HEIGHT"
  # The first frames (fonts, audio start) can take long on a loaded machine: wait until
  # the title bar shows.
  shown() { shot shown; [ "$(pixel shown 600 22)" != "0 0 0" ]; }
  wait_for 90 shown || { fail "run $run: the window stayed blank for $((90 * scale)) s"; return 1; }
  pause 2
}
# pause SECONDS: a pause that paces input (so that a press and its release reach frames of
# their own), longer on a slower machine; no verdict rests on it.
pause() { sleep "$(awk -v s="$1" -v k="$scale" 'BEGIN { print s * k }')"; }

stop_program() {
  [ -z "$app_pid" ] && return 0
  kill "$app_pid" 2>/dev/null || true
  wait_for 10 bash -c "! kill -0 $app_pid" || kill -9 "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

# point_at X Y (window layout points). "mousemove --sync" waits for the pointer to move,
# which it never does when it is there already: that case is skipped, and the wait bounded.
point_at() {
  local x=$((win_x + $1)) y=$((win_y + $2))
  eval "$(xdotool getmouselocation --shell)"
  [ "$X" -eq "$x" ] && [ "$Y" -eq "$y" ] && return 0
  timeout $((5 * scale)) xdotool mousemove --sync "$x" "$y" || xdotool mousemove "$x" "$y"
}
# click X Y (window layout points): moved there first, the button held for 0.3 s, so that
# the press and the release land in frames of their own even on a loaded machine.
# released_at holds the time of the release (seconds since the epoch).
# press_release X Y: the same without the pause after the release.
released_at=0
press_release() {
  point_at "$1" "$2"
  pause 0.5
  xdotool mousedown 1
  pause 0.3
  xdotool mouseup 1
  released_at=$(date +%s.%N)
}
click() {
  press_release "$1" "$2"
  pause 1.5
}
# key KEYS: with the pointer first moved to the free margin beside the rack page, so that
# no hover or tooltip of the last click is in the way.
key() {
  point_at 250 500
  pause 0.5
  # Typed through XTEST into the focused window, as a keyboard would: events sent to a
  # window ("key --window") are synthetic, and the program can miss their modifiers.
  timeout $((3 * scale)) xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key "$@"
  pause 2
}

shot() {
  import -window root "$out/$1.png"
}
# pixel SHOT X Y -> "r g b" at window layout coordinates
pixel() {
  convert "$out/$1.png" -format "%[fx:int(255*p{$(( win_x + $2 )),$(( win_y + $3 ))}.r)] %[fx:int(255*p{$(( win_x + $2 )),$(( win_y + $3 ))}.g)] %[fx:int(255*p{$(( win_x + $2 )),$(( win_y + $3 ))}.b)]" info:
}
# near "r g b" "r g b" SLACK
near() {
  local a=($1) b=($2) s=$3 i
  for i in 0 1 2; do
    local d=$(( ${a[$i]} - ${b[$i]} ))
    [ "${d#-}" -le "$s" ] || return 1
  done
}
probe() {  # probe NAME SHOT X Y "r g b" SLACK [not]
  local got; got=$(pixel "$2" "$3" "$4")
  if [ "${7:-}" = not ]; then
    near "$got" "$5" "$6" && fail "$1: ($3,$4) is $got, expected anything but $5" || note "$1: ($3,$4) $got"
  else
    near "$got" "$5" "$6" && note "$1: ($3,$4) $got" || fail "$1: ($3,$4) is $got, expected $5"
  fi
}

# record NAME SECONDS: the null sink's monitor, raw float32 stereo at 48 kHz.
record() {
  parecord --server="$PULSE_SERVER" -d nullsink.monitor --format=float32le --rate=48000 --channels=2 --raw \
    "$out/$1.f32" &
  rec_pid=$!
  sleep "$2"
  kill "$rec_pid" 2>/dev/null || true
  wait "$rec_pid" 2>/dev/null || true
  rec_pid=""
}
# sound NAME MODE: records 5 s and compares (the checker's codes: 0 holds, 1 differs, 3 the
# recording is spoiled by dropouts or slips and cannot tell). A recording that does not hold
# is recorded again, up to three times (on a machine slowed by a sanitizer or load the
# program takes a key or a click late and its effects' tails settle later: there it goes on
# for up to 6 s times the scale, at least three times). The step fails when a clean
# recording differed and none held; when every recording was spoiled it is left unmeasured
# (the run then reports itself skipped), with each recording's figures.
sound() {
  local name=$1 mode=$2 attempt=0 code differed=0 end=$((SECONDS + 6 * scale)) figures=()
  while :; do
    attempt=$((attempt + 1))
    record "$name-$attempt" 5
    set +e
    "$audio_check" "$mode" "$out/$name-$attempt.f32" >>"$out/sound.log"
    code=$?
    set -e
    figures+=("attempt $attempt: $(tail -1 "$out/sound.log")")
    tail -1 "$out/sound.log"
    [ "$code" -eq 0 ] && { note "$name: $mode on attempt $attempt"; return 0; }
    [ "$code" -eq 3 ] || differed=1
    if [ "$attempt" -ge 3 ] && { [ "$scale" -le 1 ] || [ "$SECONDS" -ge "$end" ]; }; then break; fi
    note "$name: attempt $attempt does not hold ($mode, code $code); recording again"
  done
  if [ "$differed" -eq 0 ]; then
    echo "SPOILED: $name: every recording has dropouts or slips; the sound could not be compared"
    printf '  %s\n' "${figures[@]}"
    unmeasured+=("$name")
  else
    fail "$name: the output is not $mode (a clean recording differed)"
    printf '  %s\n' "${figures[@]}"
  fi
}

# open_settings SHOT: Ctrl+Comma, pressed once more when the modal's panel is not there
# (a key can go astray while a fresh window is still taking the focus).
open_settings() {
  key ctrl+comma
  shows "$1" $((W / 2)) "$settings_probe_y" "$dark_bg" && return 0
  note "no settings modal after Ctrl+Comma; pressing it again"
  key ctrl+comma
  shows "$1" $((W / 2)) "$settings_probe_y" "$dark_bg" || true
}

title() { xprop -id "$window" _NET_WM_NAME | sed 's/^[^"]*"//; s/"$//'; }

# The program under a sanitizer or on a loaded machine draws its frames several times slower:
# a step waits for what it changes on the screen (or in a file) rather than for a fixed time,
# within 10 s times the scale (wait_for scales it).
screen_limit=10
# shows SHOT X Y "r g b": takes SHOT until the pixel at (X, Y) is no longer "r g b" (nor
# black: a slow program's window is black until its next frame after an exposure); false
# after screen_limit seconds, with the last shot kept.
shows() {
  local name=$1 x=$2 y=$3 old=$4
  changed() {
    shot "$name"
    local now; now=$(pixel "$name" "$x" "$y")
    [ "$now" != "$old" ] && [ "$now" != "0 0 0" ]
  }
  wait_for "$screen_limit" changed
}

# ---- Layout coordinates at the default 1180 x 760 window (points = pixels here)
W=1180
H=760
close_x=$((W - 12 - 55 + 6 + 42)); close_y=22
. "$(dirname "$0")/layout.sh"

# ---- The command lines that open the window: each shows it and ends with 0 on SIGTERM
# (which the window takes as a close request).
for form in "" "--help --version" "--version x" "--verbose" "--HELP"; do
  run="args"
  read -r -a prog_args <<<"$form"
  home0="$work/home-args"
  data_home "$home0"
  if start_program "$home0" env; then
    kill -TERM "$app_pid"
    if wait_for 15 bash -c "! kill -0 $app_pid"; then
      set +e; wait "$app_pid"; code=$?; set -e
      [ "$code" -eq 0 ] && note "'$form' opened the window and closed with 0" || fail "'$form': exit $code after closing"
    else
      fail "'$form': the program did not end after SIGTERM"
    fi
    app_pid=""
  fi
  # The next run must not find this window.
  wait_for 10 bash -c "! xdotool search --class 'tessarvolind'" || true
done
prog_args=()

# ---- Run 1
run=1
home1="$work/home1"
data_home "$home1"
start_program "$home1" env LANG=en_US.UTF-8 LANGUAGE= LC_ALL= || exit 1

# 1. Start: background, title bar 44, deck 40, splits 236 and 240.
shot 1-start
dark_bg="13 14 18"
probe "background beside the rack page" 1-start 250 500 "$dark_bg" 3
probe "title bar above its hairline" 1-start 600 30 "$dark_bg" 1 not
row43=$(pixel 1-start 600 43); row40=$(pixel 1-start 600 40)
[ "$row43" != "$row40" ] && note "title bar hairline at y 43 ($row43)" || fail "no hairline at the title bar's bottom (y 43: $row43)"
probe "deck below the title bar" 1-start 600 64 "$dark_bg" 1 not
probe "left split handle at 236..244" 1-start 240 $(( (84 + H - 29) / 2 )) "$dark_bg" 1 not
probe "right split handle at W-248..W-240" 1-start $((W - 244)) $(( (84 + H - 29) / 2 )) "$dark_bg" 1 not

# 2. Demo: the output matches the offline render of the default rig on the first riff.
click "$demo_x" "$demo_y"
pause 2
sound 2-demo rig
shot 2-demo

# 3. Space: the dry riff; Space again: the rig. The Demo button just clicked takes no
# keyboard focus, so Space is the window's bypass.
key space
pause 1
sound 3-bypassed dry
key space
pause 1
sound 3-restored rig

# 4. A stomp switch off changes the sound and marks the title; Ctrl+Z restores both.
# The title changes in the frame that takes the click or the key: waited for, bounded.
marked() { case "$(title)" in "• "*) return 0 ;; *) return 1 ;; esac; }
unmarked() { ! marked; }
click "$stomp_x" "$stomp_y"
if wait_for "$screen_limit" marked; then
  note "title marked: $(title)"
else
  fail "after the stomp switch the title is '$(title)', not marked with '• ' within $((screen_limit * scale)) s"
fi
shot 4-stomp-off
sound 4-stomp-off not-rig
key ctrl+z
if wait_for "$screen_limit" unmarked; then
  note "title after Ctrl+Z: $(title)"
else
  fail "after Ctrl+Z the title is still '$(title)' after $((screen_limit * scale)) s"
fi
sound 4-undone rig

# 5. Ctrl+Comma: the settings modal at its rectangle; Escape closes it.
click 250 500
open_settings 5-settings
probe "settings modal's panel" 5-settings $((W / 2)) $settings_probe_y "$dark_bg" 6 not
outside_open=$(pixel 5-settings 40 $((H / 2)))
key Escape
shows 5-settings-closed 40 $((H / 2)) "$outside_open" || true
outside_closed=$(pixel 5-settings-closed 40 $((H / 2)))
[ "$outside_open" != "$outside_closed" ] && note "scrim gone after Escape ($outside_open -> $outside_closed)" \
  || fail "the settings modal's scrim did not go with Escape"

# 6. Take: about 3 s; a float32 stereo WAV in the recordings folder holds the sound.
press_release "$take_x" "$take_y"
take_started=$released_at
shot 6-taking
# The stopping release comes 3 s after the starting one, whatever the shot took: the wait
# leaves room for the press's own hold before it.
point_at "$take_x" "$take_y"
sleep "$(awk -v s="$take_started" -v now="$(date +%s.%N)" -v k="$scale" \
  'BEGIN { d = s + 3 - 0.3 * k - now; print (d > 0 ? d : 0) }')"
xdotool mousedown 1
pause 0.3
xdotool mouseup 1
released_at=$(date +%s.%N)
pause 1.5
take_wall=$(awk -v a="$take_started" -v b="$released_at" 'BEGIN { printf "%.2f", b - a }')
# The take is finished once its file tells a length of more than 2 s (its header is written
# when the recorder stops).
take_file() { ls "$home1/Zenvik Software/Tessarvolind/recordings/"*.wav 2>/dev/null | head -1; }
take_written() {
  local f; f=$(take_file)
  [ -n "$f" ] && awk -v d="$(sox --i -D "$f" 2>/dev/null)" 'BEGIN { exit !(d + 0 > 2) }'
}
wait_for "$screen_limit" take_written || note "no take of more than 2 s within $((screen_limit * scale)) s"
shot 6-taken
take=$(take_file || true)
if [ -z "$take" ]; then
  fail "no WAV take in the recordings folder"
else
  info=$(sox --i "$take")
  echo "$info" >"$out/6-take-info.log"
  grep -q "Channels *: 2" <<<"$info" || fail "the take is not stereo"
  grep -q "Sample Rate *: 48000" <<<"$info" || fail "the take is not at 48 kHz"
  grep -q "32-bit Floating Point" <<<"$info" || fail "the take is not 32-bit float"
  seconds=$(sox --i -D "$take")
  note "take $take: $seconds s, the releases $take_wall s apart"
  # Each release reaches the recorder in the next frame and the take starts and stops on
  # whole device periods (10.7 ms): on a loaded machine a frame can lag by a few hundred
  # milliseconds, so the take may differ from the releases' spacing by up to 0.5 s, and the
  # releases come up to a second late (both times the machine's scale).
  awk -v t="$seconds" -v w="$take_wall" -v k="$scale" \
    'BEGIN { d = t - w; exit !(d <= 0.5 * k && d >= -0.5 * k && w >= 2.5 && w <= 3 + k) }' \
    || fail "the take lasts $seconds s, not about the $take_wall s between the clicks (about 3 s)"
  sox "$take" -t f32 -r 48000 -c 2 "$out/6-take.f32"
  "$audio_check" rig "$out/6-take.f32" | tee -a "$out/sound.log" || fail "the take does not hold the rig's sound"
fi

# 7. Language: Deutsch, quit by the close control, exit 0; restarted in French it is German.
open_settings 7-settings
language_closed=$(pixel 7-settings "$deutsch_x" "$deutsch_y")
click "$language_x" "$language_y"
shows 7-language-list "$deutsch_x" "$deutsch_y" "$language_closed" || true
header() { convert "$out/$1.png" -crop "${header_w}x${header_h}+$((win_x + header_x))+$((win_y + header_y))" "$out/$2.png"; }
header 7-language-list 7-english-header
click "$deutsch_x" "$deutsch_y"
# Chosen once the settings header no longer reads in English.
german() {
  shot 7-german && header 7-german 7-german-header
  local n; n=$(compare -metric AE "$out/7-english-header.png" "$out/7-german-header.png" null: 2>&1 || true)
  [ "${n%% *}" -gt 200 ] 2>/dev/null
}
wait_for "$screen_limit" german || true
pause 1
shot 7-german
header 7-german 7-german-header
key Escape
shows 7-settings-closed 40 $((H / 2)) "$(pixel 7-german 40 $((H / 2)))" || true
before_close=$(pixel 7-settings-closed "$discard_x" "$discard_y")
click "$close_x" "$close_y"
# Either the program ends or its quit confirmation shows.
closing() {
  kill -0 "$app_pid" 2>/dev/null || return 0
  shot 7-quit-dialog
  local now; now=$(pixel 7-quit-dialog "$discard_x" "$discard_y")
  [ "$now" != "$before_close" ] && [ "$now" != "0 0 0" ]
}
wait_for "$screen_limit" closing || true
if kill -0 "$app_pid" 2>/dev/null; then
  shot 7-quit-dialog
  note "the close asked first; discarding"
  click "$discard_x" "$discard_y"
fi
if wait_for 15 bash -c "! kill -0 $app_pid"; then
  set +e; wait "$app_pid"; code=$?; set -e
  app_pid=""
  [ "$code" -eq 0 ] && note "exit 0 after the close control" || fail "exit code $code after the close control"
else
  fail "the program did not end after the close control"
  stop_program
fi

run=2
start_program "$home1" env LANG=fr_FR.UTF-8 LANGUAGE= LC_ALL= || exit 1
open_settings 7-restarted
header 7-restarted 7-restarted-header
stop_program

run=3
home3="$work/home3"
data_home "$home3"
start_program "$home3" env LANG=fr_FR.UTF-8 LANGUAGE= LC_ALL= || exit 1
open_settings 7-fresh-french
header 7-fresh-french 7-french-header
stop_program

same=$(compare -metric AE "$out/7-german-header.png" "$out/7-restarted-header.png" null: 2>&1 || true)
french=$(compare -metric AE "$out/7-german-header.png" "$out/7-french-header.png" null: 2>&1 || true)
note "settings header: restarted vs German $same pixels differ, fresh French vs German $french"
[ "${same%% *}" -lt 20 ] 2>/dev/null || fail "the restarted settings header is not the German one ($same pixels differ)"
[ "${french%% *}" -gt 200 ] 2>/dev/null || fail "a fresh French run's header looks German ($french pixels differ)"

if [ "${#failures[@]}" -gt 0 ]; then
  echo "${#failures[@]} step(s) failed:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
if [ "${#unmeasured[@]}" -gt 0 ]; then
  echo "every step held but the sound of ${unmeasured[*]}: every recording spoiled (dropouts or slips; figures above)"
  exit 77
fi
echo "end to end: every step held"

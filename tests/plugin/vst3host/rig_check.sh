#!/usr/bin/env bash
# The host's preset menu and a rig chosen from it, in the real host (Ardour 7, headless):
# the presets are the program list "Rigs" (the 36 factory rigs, "Crystal Studio Clean" first,
# then the player's rigs), and a player's rig chosen while the plug-in runs gives the export
# that rig's offline render. Then a session whose master bypass was switched on by the host
# before a true-peak rig was chosen: it saves the rig's parameter values beside its chunk, and
# reopened (ardour7-export, the plug-in's setState) it exports once, with the true-peak guard's
# latency of 384 told to the host, equal to the rig's true-peak render.
# Usage: rig_check.sh BUNDLE RENDER_TOOL    Prints PASS/FAIL lines; exit 0 when all passed.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bundle="${1:?usage: rig_check.sh BUNDLE RENDER_TOOL}"
tool="${2:?usage: rig_check.sh BUNDLE RENDER_TOOL}"
work="${VST3HOST_WORK:-$(mktemp -d)}"
mkdir -p "$work"
failed=0
pass() { echo "PASS: $1"; }
fail() { echo "FAIL: $1"; failed=1; }

base_rig="Warm Jazz Hollowbody"
user_rig="Practice Jazz True Peak"
export TESSARVOLIND_DATA_HOME="$work/rigdata"
presets="$TESSARVOLIND_DATA_HOME/Zenvik Software/Tessarvolind/presets"
mkdir -p "$presets"
plain_rig="Practice Off Chain"
guarded_rig="Practice Guarded True Peak"
"$tool" write-rig "$presets" "$plain_rig" off-chain && "$tool" write-rig "$presets" "$guarded_rig" guarded-chain+true-peak \
  || { fail "the player's rigs are written"; exit 1; }
raw() { sox -V1 "$1" -t f32 -e floating-point "$2"; }

# session NAME PRESET [PARAMS]: a session in which the preset is chosen while the plug-in runs
# (after the parameters are set).
session() {
  VST3HOST_PLUGIN_PRESET="$2" VST3HOST_WORK="$work/$1" "$here/run_session_test.sh" "$bundle" Tessarvolind "${3:-}" "" > "$work/$1.log" 2>&1
  if grep -q '^RESULT status=OK' "$work/$1/session_test.log" 2>/dev/null; then pass "session $1: '$2' chosen from the presets"; return 0; fi
  tail -20 "$work/$1.log"; fail "session $1: '$2' chosen from the presets"; return 1
}
res() { sed -n "s/^RESULT $2=//p" "$work/$1/session_test.log" | tail -1; }
# check_render WHAT SESSION WAV RIG [retry]: the export equals the rig's render of the session's
# capture. With "retry", an export that equals it only placed a few frames off returns 3.
check_render() {
  local caps=() rc=1
  while IFS= read -r f; do caps+=("$f"); done < <(sed -n 's/^RESULT capture_[0-9]*=//p' "$work/$2/session_test.log")
  if raw "${caps[0]}" "$work/l.f32" && raw "${caps[1]}" "$work/r.f32" && raw "$3" "$work/out.f32"; then
    "$tool" compare 48000 "$work/out.f32" "$work/l.f32" "$work/r.f32" "$4"; rc=$?
  fi
  if [ $rc -eq 0 ]; then pass "$1 equals the render of '$4'"; return 0; fi
  [ $rc -eq 3 ] && [ "${5:-}" = retry ] && return 3
  fail "$1 equals the render of '$4'"; return 1
}

# reopen NAME: the saved session reopened by ardour7-export and exported to reopened.wav; the
# program dies now and then in its own teardown or stops before exporting, so it is retried.
reopen() {
  (
    . "$here/env.sh" "$work/$1" && export VST3_PATH="$work/$1/vst3"
    for _ in 1 2 3 4; do
      rm -f "$work/$1/reopened.wav"
      timeout "${VST3HOST_STEP_TIMEOUT:-300}" "$ARDOUR_EXPORT" -b float -o "$work/$1/reopened.wav" "$work/$1/session" session \
        > "$work/$1/reopen.log" 2>&1 && [ -s "$work/$1/reopened.wav" ] && exit 0
    done
    exit 1
  ) && pass "session $1 reopens and exports" && return 0
  tail -20 "$work/$1/reopen.log"; fail "session $1 reopens and exports"; return 1
}
# reopen_check NAME WHAT RIG: reopens the session and checks its export. Ardour 7's export on a
# loaded machine now and then places the whole sound a few frames off in its file (seen with a
# plug-in of no latency whose sound was the render's exactly): its own placement, so such a
# run is reopened again; one that is off every time still fails.
reopen_check() {
  for _ in 1 2 3; do
    reopen "$1" || return 1
    check_render "$2" "$1" "$work/$1/reopened.wav" "$3" retry; [ $? -eq 3 ] || return
    echo "NOTE: the host placed the reopened export a few frames off; reopened again"
  done
  fail "$2 equals the render of '$3' (placed off in every try)"; return 1
}
# saved_port NAME ID: the value the host saved for parameter ID beside the chunk.
saved_port() { sed -n "s/.*<Port id=\"$2\" value=\"\([^\"]*\)\".*/\1/p" "$work/$1/session/session.ardour" | head -1; }

if session plain "$plain_rig"; then
  [ "$(res plain plugin_preset_0)" = "Crystal Studio Clean" ] && pass "the first preset is Crystal Studio Clean" \
    || fail "the first preset is '$(res plain plugin_preset_0)'"
  [ "$(res plain plugin_preset_count)" = 38 ] && [ "$(res plain plugin_preset_36)" = "$guarded_rig" ] &&
    [ "$(res plain plugin_preset_37)" = "$plain_rig" ] && pass "36 factory rigs, then the player's two" \
    || fail "presets listed: $(res plain plugin_preset_count), then '$(res plain plugin_preset_36)', '$(res plain plugin_preset_37)'"
  check_render "the export after the choice" plain "$(res plain export)" off-chain
  reopen_check plain "the reopened session's export" off-chain
  bypass_which="$(sed -n 's/^initial param which=\([0-9]*\) id=114 .*/\1/p' "$work/plain/session_test.log" | head -1)"
  if session guarded "$guarded_rig" "$bypass_which=1"; then
    [ "$(saved_port guarded 114)" = 0 ] && [ "$(saved_port guarded 111)" = 12 ] &&
      pass "the session saves the rig's values (bypass off, level +12 dB)" ||
      fail "the session saves bypass '$(saved_port guarded 114)', level '$(saved_port guarded 111)'"
    reopen_check guarded "the reopened true-peak session's export" guarded-chain+true-peak
  fi
fi

exit $failed

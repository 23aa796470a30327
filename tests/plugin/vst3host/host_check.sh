#!/usr/bin/env bash
# Runs the plug-in bundle through the real VST3 host (Ardour 7, headless):
# the scanner, then three sessions: the default rig (audio must change), master
# bypass (output = input) and every default-chain module, the guard off with the
# level at -6.0206 dB (output = 0.5 x the mean of the inputs). Parameter indices
# come from the host's own listing, mapped by id.
# Then the preset menu and a rig chosen from it (rig_check.sh, with the offline render tool).
# Usage: host_check.sh BUNDLE [RENDER_TOOL]
# Exit status: 0 all passed, 77 skipped (no Ardour installed), else failure.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bundle="${1:?usage: host_check.sh BUNDLE}"

if [ ! -x /usr/lib/ardour7/ardour-vst3-scanner ] || [ ! -x /usr/lib/ardour7/luasession ]; then
  echo "host check skipped: Ardour 7 is not installed (apt-get install ardour)"
  exit 77
fi

# Ardour's own session and export programs die now and then in their teardown
# (see run_session_test.sh); on a loaded CI machine two deaths in a row were
# seen, so each run may be retried up to three times. A crash caused by the
# plug-in repeats every time and still fails.
export VST3HOST_RETRIES="${VST3HOST_RETRIES:-3}"

failed=0
"$here/scan.sh" "$bundle" Tessarvolind 2 2 > /tmp/tv-host-scan.$$ 2>&1
if grep -q '^SCAN OK' /tmp/tv-host-scan.$$; then echo "PASS: scan"; else cat /tmp/tv-host-scan.$$; echo "FAIL: scan"; failed=1; fi
rm -f /tmp/tv-host-scan.$$

# The host's index of each parameter id, from a listing run.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
listing="$work/listing.log"
VST3HOST_WORK="$work/list" "$here/run_session_test.sh" "$bundle" Tessarvolind "" "" > "$listing" 2>&1
count="$(sed -n 's/^RESULT initial_param_count=//p' "$listing" | head -1)"
if [ "$count" -ge 271 ] 2>/dev/null && [ "$count" -le 273 ]; then echo "PASS: host lists $count parameters"; else echo "FAIL: host lists '${count}' parameters"; failed=1; fi
which_of() { sed -n "s/^initial param which=\([0-9]*\) id=$1 .*/\1/p" "$listing" | head -1; }

run() {
  local name="$1"; shift
  local log="$work/$name.log"
  if env "$@" > "$log" 2>&1; then
    echo "PASS: $name ($(tail -1 "$log"))"
  else
    grep -E '^(PASS|FAIL|NOTE)|CHECK' "$log"; tail -25 "$log"; echo "FAIL: $name ($(tail -1 "$log"))"; failed=1
  fi
}

run default-rig VST3HOST_WORK="$work/s1" "$here/run_session_test.sh" "$bundle" Tessarvolind "" differ
run bypass VST3HOST_WORK="$work/s2" "$here/run_session_test.sh" "$bundle" Tessarvolind "$(which_of 114)=1" 1
params=""
for id in 0 7 15 20 25 33 44 50 61 69 74 80 86 91 98 106 112; do params="$params$(which_of $id)=0,"; done
params="$params$(which_of 111)=-6.0206"
run chain-off MONO_REF=1 VST3HOST_WORK="$work/s3" "$here/run_session_test.sh" "$bundle" Tessarvolind "$params" 0.5
if [ -n "${2:-}" ]; then
  run rigs VST3HOST_WORK="$work/s4" "$here/rig_check.sh" "$bundle" "$2"
fi
exit $failed

#!/usr/bin/env bash
# Runs the tests labelled "live" (the live-timing tests and the end-to-end run) one at a
# time, nothing else of the suite beside them, each tried again when it skips (the machine
# spoiled every attempt it made), and says for each whether it ran and its figures.
# Usage: run_live_checks.sh BUILD_DIR [--tries N] [--repeat N] [-R REGEX]
#   --tries N   runs of a test that skips, at most (default 3)
#   --repeat N  each test N times over, every verdict listed (default 1): the
#               quiet-machine check of the live tests is `--repeat 10`
#   -R REGEX    only the live tests whose names match
# Exit status: 1 when a run failed, else 0; a test that skipped on every try is said
# ("NOT RUN") but fails nothing.
set -euo pipefail

build="${1:?usage: run_live_checks.sh BUILD_DIR [--tries N] [--repeat N] [-R REGEX]}"
shift
tries=3
repeat=1
filter=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tries) tries=${2:?}; shift 2; [ "$tries" -ge 1 ] || { echo "--tries takes 1 or more" >&2; exit 2; } ;;
    --repeat) repeat=${2:?}; shift 2 ;;
    -R) filter=${2:?}; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

# The listing takes in the fixtures' start and stop tests too: only the labelled ones are run.
mapfile -t names < <(ctest --test-dir "$build" -N -L '^live$' ${filter:+-R "$filter"} --show-only=json-v1 |
  python3 -c 'import json, sys
for t in json.load(sys.stdin)["tests"]:
    props = t.get("properties", [])
    labels = [p["value"] for p in props if p["name"] == "LABELS"]
    # A test disabled on purpose is not run again here; the suite lists it as disabled.
    if any(p["name"] == "DISABLED" and p["value"] for p in props): continue
    if labels and "live" in labels[0]: print(t["name"])')
if [ "${#names[@]}" -eq 0 ]; then
  echo "live: no test labelled live in $build"
  exit 1
fi

echo "live: ${#names[@]} tests, each alone: ${names[*]}"
log_dir="$build/live-checks"
mkdir -p "$log_dir"
failed=0
summary=()
for name in "${names[@]}"; do
  # ctest takes a regular expression: the name is matched whole and literally.
  pattern="^$(printf '%s' "$name" | sed 's/[][\.*^$+?(){}|/]/\\&/g')\$"
  for round in $(seq "$repeat"); do
    verdict=""
    for attempt in $(seq "$tries"); do
      log="$log_dir/$(printf '%s' "$name" | tr -c 'A-Za-z0-9_.-' _)-$round-$attempt.log"
      # The daemon fixtures come with the test (ctest runs their start and stop around it).
      set +e
      ctest --test-dir "$build" -R "$pattern" -j1 --output-on-failure -V >"$log" 2>&1
      code=$?
      set -e
      line=$(grep -E "Test +#[0-9]+: $(printf '%s' "$name" | sed 's/[][\.*^$+?(){}|/]/\\&/g') \.+" "$log" | tail -1 || true)
      # The figures the test printed: the live runs' counts, the stall runs' delays, the
      # end-to-end run's sound comparisons and spoiled steps.
      figures=$(grep -E '(live run|stall run|starvation run|underrun run|128 frames, run|off the delay|round trip|the machine held|the machine stalled|no run was measured|: correlation|SPOILED|FAIL:|every step held|Skipped|Failure|Expected|Which is)' "$log" |
        sed 's/^[0-9]*: //' | head -40 || true)
      case "$line" in
        *Passed*) verdict="ran, passed"; break ;;
        *Skipped*) verdict="skipped"; echo "live: $name (round $round) skipped on try $attempt of $tries" ;;
        *) verdict="ran, FAILED (ctest $code)"; break ;;
      esac
    done
    [ "$verdict" = skipped ] && verdict="NOT RUN: skipped on all $tries tries"
    case "$verdict" in *FAILED*) failed=1 ;; esac
    echo "live: $name (round $round): $verdict; log $log"
    [ -n "$figures" ] && sed 's/^/    /' <<<"$figures"
    summary+=("$name (round $round): $verdict")
  done
done
echo "live checks:"
printf '  %s\n' "${summary[@]}"
exit "$failed"

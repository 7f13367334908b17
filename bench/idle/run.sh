#!/usr/bin/env bash
# Idle benchmark of the viewer control (not part of the tests).
#
# Runs vms-probe with the control's 64 screens in split 64, no site connected and nothing
# bound, for SECONDS plus 4. Prints the CPU of the whole run (start and end included) as a
# share of one core, and for SECONDS of the steady state (from 2 s after the start, read
# from /proc): the CPU as a share of one core and the wake-ups per second (voluntary
# context switches of all the probe's threads). The probe itself samples the screens four
# times a second.
#
# Usage: bench/idle/run.sh [SECONDS]     (default 20 s)
# Environment: VMS_BENCH_BUILD (build folder, default build/bench).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

RUN_SECONDS="${1:-20}"
bench_setup 27300 yolpro vms-probe vms-regsvr
bench_register libyolpro.so

# sample PID: "CPU-TICKS VOLUNTARY-SWITCHES" of the process and all its threads.
sample() {
  local ticks
  ticks=$(awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat")
  cat /proc/"$1"/task/*/status 2>/dev/null | awk -v t="$ticks" '/^voluntary_ctxt_switches/ { v += $2 } END { print t, v }'
}

echo "== 64 empty screens in split 64, no site, ${RUN_SECONDS} s of steady state"
QT_QPA_PLATFORM=offscreen /usr/bin/time -f "cpu %U %S wall %e" -o "$WORK/time.txt" \
  "$BIN/vms-probe" --split 64 --seconds "$((RUN_SECONDS + 4))" >"$WORK/probe.txt" 2>"$WORK/probe.err" &
TIME_PID=$!
sleep 2
PROBE_PID=$(pgrep -P "$TIME_PID" | head -1)
[ -n "$PROBE_PID" ] || { echo "the probe did not start:"; cat "$WORK/probe.err"; exit 1; }
before=$(sample "$PROBE_PID")
sleep "$RUN_SECONDS"
after=$(sample "$PROBE_PID")
wait "$TIME_PID" || true
grep -q '^control destroyed' "$WORK/probe.txt" || { echo "probe failed:"; cat "$WORK/probe.err"; exit 1; }
hz=$(getconf CLK_TCK)
awk '/^cpu/ { printf "whole run: %.2f CPU s in %.1f s = %.2f%% of a core\n", $2 + $3, $5, 100 * ($2 + $3) / $5 }' "$WORK/time.txt"
echo "$before $after" | awk -v s="$RUN_SECONDS" -v hz="$hz" '{
  cpu = ($3 - $1) / hz
  printf "steady state: %.2f CPU s in %d s = %.2f%% of a core\n", cpu, s, 100 * cpu / s
  printf "wake-ups: %.0f per second\n", ($4 - $2) / s
}'
bench_finish

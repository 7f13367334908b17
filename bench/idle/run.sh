#!/usr/bin/env bash
# Idle benchmark of the viewer control (not part of the tests).
#
# Runs vms-probe with the control's 64 screens in split 64, no site connected and nothing
# bound: once for SECONDS, once for no time at all (start and end only). Prints the CPU
# seconds of the long run as a share of one core, the same for the time between start
# and end (the difference of the two runs), and the wake-ups per second (voluntary
# context switches of all the probe's threads) between start and end. The probe itself
# samples the screens four times a second.
#
# Usage: bench/idle/run.sh [SECONDS]     (default 20 s)
# Environment: VMS_BENCH_BUILD (build folder, default build/bench).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

RUN_SECONDS="${1:-20}"
bench_setup 27300 yolpro vms-probe vms-regsvr
bench_register libyolpro.so

# idle_run SECONDS OUT: one run of the probe, "cpu USER SYSTEM wall WALL waits WAITS" in OUT.
idle_run() {
  QT_QPA_PLATFORM=offscreen /usr/bin/time -f "cpu %U %S wall %e waits %w" -o "$2" \
    "$BIN/vms-probe" --split 64 --seconds "$1" >"$WORK/probe.txt" 2>"$WORK/probe.err" || true
  grep -q '^control destroyed' "$WORK/probe.txt" || { echo "probe failed:"; cat "$WORK/probe.err"; exit 1; }
}

echo "== 64 empty screens in split 64, no site, ${RUN_SECONDS} s"
idle_run 0 "$WORK/start.txt"
idle_run "$RUN_SECONDS" "$WORK/time.txt"
awk '/^cpu/ { cpu[FILENAME] = $2 + $3; wall[FILENAME] = $5; waits[FILENAME] = $7 }
  END {
    s = ARGV[1]; r = ARGV[2]
    printf "start and end alone: %.2f CPU s in %.1f s\n", cpu[s], wall[s]
    printf "probe: %.2f CPU s in %.1f s = %.2f%% of a core\n", cpu[r], wall[r], 100 * cpu[r] / wall[r]
    idle = wall[r] - wall[s]
    if (idle > 0) {
      printf "between start and end: %.2f CPU s in %.1f s = %.2f%% of a core\n", cpu[r] - cpu[s], idle,
             100 * (cpu[r] - cpu[s]) / idle
      printf "wake-ups: %.0f per second\n", (waits[r] - waits[s]) / idle
    }
  }' "$WORK/start.txt" "$WORK/time.txt"
bench_finish

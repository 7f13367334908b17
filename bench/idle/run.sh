#!/usr/bin/env bash
# Idle benchmark of the viewer control (not part of the tests).
#
# Runs vms-probe with the control's 64 screens in split 64, no site connected and nothing
# bound, for SECONDS, and prints the probe's CPU seconds over the whole run (start and end
# included) as a share of one core, and its wake-ups per second (voluntary context
# switches of all its threads). The probe itself samples the screens four times a second.
#
# Usage: bench/idle/run.sh [SECONDS]     (default 20 s)
# Environment: VMS_BENCH_BUILD (build folder, default build/bench).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

RUN_SECONDS="${1:-20}"
bench_setup 27300 yolpro vms-probe vms-regsvr
bench_register libyolpro.so

echo "== 64 empty screens in split 64, no site, ${RUN_SECONDS} s"
QT_QPA_PLATFORM=offscreen /usr/bin/time -f "cpu %U %S wall %e waits %w" -o "$WORK/time.txt" \
  "$BIN/vms-probe" --split 64 --seconds "$RUN_SECONDS" >"$WORK/probe.txt" 2>"$WORK/probe.err" || true
grep -q '^control destroyed' "$WORK/probe.txt" || { echo "probe failed:"; cat "$WORK/probe.err"; exit 1; }
awk '/^cpu/ {
  cpu = $2 + $3; wall = $5
  printf "probe: %.2f CPU s in %.1f s = %.2f%% of a core\n", cpu, wall, (wall > 0) ? 100 * cpu / wall : 0
  printf "wake-ups: %.0f per second\n", (wall > 0) ? $7 / wall : 0
}' "$WORK/time.txt"
bench_finish

#!/usr/bin/env bash
# Playback benchmark of the playback control (not part of the tests).
#
# Serves one simulated recorder of 16 channels whose archive holds four hours of a 704x576
# 25 fps clip on every channel, and runs yol-probe playing all 16 channels at 1x in split
# 16 from a recorded time: it prints the probe's per-channel figures, the lowest screen
# frame rate, the probe's CPU seconds per decoded picture beside those of
# `ffmpeg -threads 1 -i CLIP -f null -` on the same clip (median of three runs) and their
# ratio. Then one channel at 2x and at 8x: the recorded time's rate beside the speed.
#
# Usage: bench/playback/run.sh [SECONDS]     (default 20 s per run)
# Environment: VMS_BENCH_BUILD (build folder, default build/bench), VMS_BENCH_PORT (port
# of the simulated recorder, default 27100).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

RUN_SECONDS="${1:-20}"
bench_setup 27100 yolctrl yol-probe vms-regsvr recorder-sim
bench_register libyolctrl.so
echo 1234 >"$WORK/password"

CLIP="$WORK/d1.h264"
bench_make_clip "$CLIP" 704x576 30
bench_start_sim 1 --channels 16 --version 11 --device-type 201 --user admin --password 1234 \
  --clip "$CLIP" --record 1-16@2026-03-10T08:00:00/2026-03-10T12:00:00

# probe SPEED CHANNEL: one run of the probe, its output in probe.txt, its CPU in time.txt.
probe() {
  QT_QPA_PLATFORM=offscreen /usr/bin/time -f "cpu %U %S rss %M waits %w" -o "$WORK/time.txt" \
    "$BIN/yol-probe" --connect "127.0.0.1:$PORT" --user admin --password-stdin \
    --play "$2" --at 2026-03-10T09:00:00 --speed "$1" --seconds "$RUN_SECONDS" \
    <"$WORK/password" >"$WORK/probe.txt" 2>"$WORK/probe.err" || true
  grep -E '^play ' "$WORK/probe.txt" || { echo "probe failed:"; cat "$WORK/probe.err"; return 1; }
}

echo "== 16 channels of 704x576 at 1x in split 16, ${RUN_SECONDS} s"
probe 1 all
bench_decode_summary 'play ' "$CLIP"

for speed in 2 8; do
  echo "== one channel at ${speed}x, ${RUN_SECONDS} s"
  probe "$speed" 0
  grep -E '^play ' "$WORK/probe.txt" | sed -E 's/.* time_rate=([-0-9.]+).*/\1/' |
    awk -v s="$speed" '{ printf "time rate %.3f for speed %d: %.1f%% off\n", $1, s, 100 * ($1 - s) / s }'
done
bench_finish

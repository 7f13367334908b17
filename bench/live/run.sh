#!/usr/bin/env bash
# Live-video benchmark of the viewer control (not part of the tests).
#
# Serves 4 simulated recorders of 16 channels each streaming a 704x576 25 fps clip, runs
# vms-probe with 64 screens in split 64, and prints the probe's per-screen figures, the
# probe's CPU seconds per decoded picture beside those of `ffmpeg -threads 1 -i CLIP -f null -`
# on the same clip (median of three runs), their ratio, and the probe's peak resident memory. Then the same for
# 16 screens of a 1920x1080 clip (one recorder of 16 channels).
#
# Usage: bench/live/run.sh [SECONDS]     (default 20 s per run)
# Environment: VMS_BENCH_BUILD (build folder, default build/bench), VMS_BENCH_PORT (first
# port of the simulated recorders, default 27000).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

RUN_SECONDS="${1:-20}"
bench_setup 27000 yolpro vms-probe vms-regsvr recorder-sim
bench_register libyolpro.so

# run_case NAME CLIP SITES SCREENS SPLIT
run_case() {
  local name=$1 clip=$2 sites=$3 screens=$4 split=$5
  echo "== $name: $sites recorder(s) x 16 channels, $screens screens in split $split, ${RUN_SECONDS} s"
  bench_start_sim "$sites" --sites "$sites" --channels 16 --version 11 --device-type 1 \
    --user admin --password 1234 --clip "$clip"
  local connects=()
  for ((s = 0; s < sites; s++)); do connects+=(--connect "127.0.0.1:$((PORT + 2 * s))"); done
  QT_QPA_PLATFORM=offscreen /usr/bin/time -f "cpu %U %S rss %M waits %w" -o "$WORK/time.txt" \
    "$BIN/vms-probe" "${connects[@]}" --user admin --password 1234 --type 1 --live \
    --screens "$screens" --split "$split" --seconds "$RUN_SECONDS" >"$WORK/probe.txt" 2>"$WORK/probe.err" || true
  bench_stop_sim
  grep -E '^(screen=|total )' "$WORK/probe.txt" || { echo "probe failed:"; cat "$WORK/probe.err"; return 1; }
  bench_decode_summary 'screen=' "$clip"
}

bench_make_clip "$WORK/d1.h264" 704x576 30
bench_make_clip "$WORK/hd1080.h264" 1920x1080 30
run_case "704x576" "$WORK/d1.h264" 4 64 64
run_case "1920x1080" "$WORK/hd1080.h264" 1 16 16
bench_finish

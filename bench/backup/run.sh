#!/usr/bin/env bash
# Backup benchmark of the playback control (not part of the tests).
#
# Serves one simulated recorder of 16 channels, each holding 10 recorded minutes of a
# 704x576 25 fps clip, at the simulator's highest backup speed, and runs yol-probe backing
# up all 16 channels into AVI files, channel after channel as the search program does. It
# prints the run's wall time beside the time the simulator needs to send the ranges
# (16 x 600 s / speed), the probe's CPU seconds per written picture beside those of
# `ffmpeg -c copy` remuxing the same pictures into AVI (median of three runs), and the
# probe's peak resident memory, for a range of 10 and of 5 minutes (no growth with the
# range's length).
#
# Usage: bench/backup/run.sh
# Environment: VMS_BENCH_BUILD (build folder, default build/bench), VMS_BENCH_PORT (port
# of the simulated recorder, default 27200).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

SPEED=64  # the simulator's highest backup speed
bench_setup 27200 yolctrl yol-probe vms-regsvr recorder-sim
bench_register libyolctrl.so
echo 1234 >"$WORK/password"

CLIP="$WORK/d1.h264"
bench_make_clip "$CLIP" 704x576 60

# CPU seconds per picture of `ffmpeg -c copy` remuxing ten minutes of the clip into AVI:
# the median of three runs.
ffmpeg_cpu_per_picture() {
  local frames cpu
  for _ in $(seq 10); do cat "$CLIP"; done >"$WORK/ten.h264"
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 \
           -f h264 "$WORK/ten.h264")
  cpu=$(bench_median3 ffmpeg -nostdin -hide_banner -loglevel error -y -r 25 -f h264 \
          -i "$WORK/ten.h264" -c copy "$WORK/remux.avi")
  awk -v c="$cpu" -v f="$frames" 'BEGIN { printf "%.7f", c / f }'
}

bench_start_sim 1 --channels 16 --version 11 --device-type 201 --user admin --password 1234 \
  --clip "$CLIP" --record 1-16@2026-03-10T08:00:00/2026-03-10T08:10:00 --backup-speed "$SPEED"

base=$(ffmpeg_cpu_per_picture)
ALL=$(seq -s, 0 15)
for minutes in 10 5; do
  rm -rf "$WORK/out"
  to=$(printf "2026-03-10T08:%02d:00" "$minutes")
  start=$(date +%s.%N)
  QT_QPA_PLATFORM=offscreen /usr/bin/time -f "cpu %U %S rss %M" -o "$WORK/time.txt" \
    "$BIN/yol-probe" --connect "127.0.0.1:$PORT" --user admin --password-stdin \
    --backup "$ALL" --from 2026-03-10T08:00:00 --to "$to" --folder "$WORK/out" \
    <"$WORK/password" >"$WORK/probe.txt" 2>"$WORK/probe.err" || true
  end=$(date +%s.%N)
  ok=$(grep -c '^backup .* status=0 ' "$WORK/probe.txt" || true)
  pictures=0
  for f in "$WORK"/out/*.avi; do
    [ -e "$f" ] || continue
    n=$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$f")
    pictures=$((pictures + n))
  done
  cpu=$(awk '/^cpu/ {print $2 + $3}' "$WORK/time.txt")
  rss=$(awk '/^cpu/ {print $5}' "$WORK/time.txt")
  echo "== 16 channels of ${minutes} recorded minutes at ${SPEED}x: ${ok} of 16 done"
  awk -v s="$start" -v e="$end" -v m="$minutes" -v sp="$SPEED" -v c="$cpu" -v p="$pictures" -v b="$base" \
      -v r="$rss" 'BEGIN {
    need = 16 * m * 60 / sp
    printf "wall time: %.1f s, the simulator needs %.1f s to send it: %+.1f%%\n", e - s, need, 100 * (e - s - need) / need
    per = (p > 0) ? c / p : 0
    printf "probe: %.2f CPU s for %d written pictures = %.1f us per picture\n", c, p, per * 1e6
    printf "ffmpeg -c copy into AVI: %.1f us per picture; ratio %.2f\n", b * 1e6, (b > 0) ? per / b : 0
    printf "peak resident memory: %.0f MB\n", r / 1024
  }'
done
bench_finish

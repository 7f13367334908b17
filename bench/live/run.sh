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

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
RUN_SECONDS="${1:-20}"
BUILD="${VMS_BENCH_BUILD:-$ROOT/build/bench}"
PORT="${VMS_BENCH_PORT:-27000}"

for tool in cmake ninja ffmpeg ffprobe /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing" >&2; exit 1; }
done

# An optimised build without sanitizers.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVMS_TESTS=OFF -DVMS_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" --target yolpro vms-probe vms-regsvr recorder-sim >/dev/null
BIN="$BUILD/bin"

WORK="$(mktemp -d)"
SIM_PID=""
cleanup() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# make_clip FILE SIZE: 30 s of ffmpeg's test pattern, 25 fps, a key frame every 25 frames.
make_clip() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$2:rate=25:duration=30" \
    -c:v libx264 -profile:v main -pix_fmt yuv420p -g 25 \
    -x264-params "keyint=25:min-keyint=25:scenecut=0:bframes=0" -bsf:v h264_mp4toannexb -f h264 "$1"
}

# CPU seconds per frame of ffmpeg's own single-threaded decoding of the clip (the clip
# three times over, as one stream): the median of three runs, as one run of a few seconds
# on a shared machine varies by a fifth.
ffmpeg_cpu_per_frame() {
  local clip=$1 frames cpu
  cat "$clip" "$clip" "$clip" >"$WORK/three.h264"
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
           "$WORK/three.h264")
  cpu=$(for _ in 1 2 3; do
          { /usr/bin/time -f "%U %S" ffmpeg -nostdin -hide_banner -loglevel error -threads 1 \
              -i "$WORK/three.h264" -f null - ; } 2>&1 | tail -1 | awk '{print $1 + $2}'
        done | sort -g | sed -n 2p)
  awk -v c="$cpu" -v f="$frames" 'BEGIN { printf "%.6f", c / f }'
}

export VMS_REGISTRY_DIR="$WORK/registry"
mkdir -p "$VMS_REGISTRY_DIR"
"$BIN/vms-regsvr" "$BIN/libyolpro.so" >/dev/null

# run_case NAME CLIP SITES SCREENS SPLIT
run_case() {
  local name=$1 clip=$2 sites=$3 screens=$4 split=$5
  echo "== $name: $sites recorder(s) x 16 channels, $screens screens in split $split, ${RUN_SECONDS} s"
  "$BIN/recorder-sim" --port "$PORT" --sites "$sites" --channels 16 --version 11 --device-type 1 \
    --user admin --password 1234 --clip "$clip" >"$WORK/sim.log" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 100); do
    [ "$(grep -c listening "$WORK/sim.log" || true)" -ge "$sites" ] && break
    sleep 0.1
  done
  local connects=()
  for ((s = 0; s < sites; s++)); do connects+=(--connect "127.0.0.1:$((PORT + 2 * s))"); done
  QT_QPA_PLATFORM=offscreen /usr/bin/time -f "cpu %U %S rss %M" -o "$WORK/time.txt" \
    "$BIN/vms-probe" "${connects[@]}" --user admin --password 1234 --type 1 --live \
    --screens "$screens" --split "$split" --seconds "$RUN_SECONDS" >"$WORK/probe.txt" 2>"$WORK/probe.err" || true
  kill "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
  SIM_PID=""
  grep -E '^(screen=|total )' "$WORK/probe.txt" || { echo "probe failed:"; cat "$WORK/probe.err"; return 1; }
  local decoded cpu rss minfps base
  decoded=$(grep -E '^screen=' "$WORK/probe.txt" | sed -E 's/.* decoded=([0-9]+).*/\1/' | awk '{s += $1} END {print s + 0}')
  minfps=$(grep -E '^screen=' "$WORK/probe.txt" | sed -E 's/.* fps=([0-9.]+).*/\1/' | sort -g | head -1)
  cpu=$(awk '/^cpu/ {print $2 + $3}' "$WORK/time.txt")
  rss=$(awk '/^cpu/ {print $5}' "$WORK/time.txt")
  base=$(ffmpeg_cpu_per_frame "$clip")
  awk -v c="$cpu" -v d="$decoded" -v b="$base" -v m="$minfps" -v r="$rss" 'BEGIN {
    per = (d > 0) ? c / d : 0
    printf "lowest screen fps: %s\n", m
    printf "probe: %.2f CPU s for %d decoded pictures = %.3f ms per picture\n", c, d, per * 1000
    printf "ffmpeg -threads 1: %.3f ms per picture\n", b * 1000
    printf "ratio: %.2f\n", ((b > 0) ? per / b : 0)
    printf "peak resident memory: %.0f MB\n", r / 1024
  }'
}

make_clip "$WORK/d1.h264" 704x576
make_clip "$WORK/hd1080.h264" 1920x1080
run_case "704x576" "$WORK/d1.h264" 4 64 64
run_case "1920x1080" "$WORK/hd1080.h264" 1 16 16

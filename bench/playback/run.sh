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

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
RUN_SECONDS="${1:-20}"
BUILD="${VMS_BENCH_BUILD:-$ROOT/build/bench}"
PORT="${VMS_BENCH_PORT:-27100}"

for tool in cmake ninja ffmpeg ffprobe /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing" >&2; exit 1; }
done

# An optimised build without sanitizers.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVMS_TESTS=OFF -DVMS_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" --target yolctrl yol-probe vms-regsvr recorder-sim >/dev/null
BIN="$BUILD/bin"

WORK="$(mktemp -d)"
SIM_PID=""
cleanup() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# 30 s of ffmpeg's test pattern, 704x576, 25 fps, a key frame every 25 frames.
CLIP="$WORK/d1.h264"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=704x576:rate=25:duration=30" \
  -c:v libx264 -profile:v main -pix_fmt yuv420p -g 25 \
  -x264-params "keyint=25:min-keyint=25:scenecut=0:bframes=0" -bsf:v h264_mp4toannexb -f h264 "$CLIP"

# CPU seconds per frame of ffmpeg's own single-threaded decoding of the clip (three times
# over, as one stream): the median of three runs.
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
"$BIN/vms-regsvr" "$BIN/libyolctrl.so" >/dev/null
echo 1234 >"$WORK/password"

"$BIN/recorder-sim" --port "$PORT" --channels 16 --version 11 --device-type 201 --user admin --password 1234 \
  --clip "$CLIP" --record 1-16@2026-03-10T08:00:00/2026-03-10T12:00:00 >"$WORK/sim.log" 2>&1 &
SIM_PID=$!
for _ in $(seq 100); do
  grep -q listening "$WORK/sim.log" && break
  sleep 0.1
done

# probe SPEED CHANNEL: one run of the probe, its output in probe.txt, its CPU in time.txt.
probe() {
  QT_QPA_PLATFORM=offscreen /usr/bin/time -f "cpu %U %S rss %M" -o "$WORK/time.txt" \
    "$BIN/yol-probe" --connect "127.0.0.1:$PORT" --user admin --password-stdin \
    --play "$2" --at 2026-03-10T09:00:00 --speed "$1" --seconds "$RUN_SECONDS" \
    <"$WORK/password" >"$WORK/probe.txt" 2>"$WORK/probe.err" || true
  grep -E '^play ' "$WORK/probe.txt" || { echo "probe failed:"; cat "$WORK/probe.err"; return 1; }
}

echo "== 16 channels of 704x576 at 1x in split 16, ${RUN_SECONDS} s"
probe 1 all
decoded=$(grep -E '^play ' "$WORK/probe.txt" | sed -E 's/.* decoded=([0-9]+).*/\1/' | awk '{s += $1} END {print s + 0}')
minfps=$(grep -E '^play ' "$WORK/probe.txt" | sed -E 's/.* fps=([0-9.]+).*/\1/' | sort -g | head -1)
cpu=$(awk '/^cpu/ {print $2 + $3}' "$WORK/time.txt")
rss=$(awk '/^cpu/ {print $5}' "$WORK/time.txt")
base=$(ffmpeg_cpu_per_frame "$CLIP")
awk -v c="$cpu" -v d="$decoded" -v b="$base" -v m="$minfps" -v r="$rss" 'BEGIN {
  per = (d > 0) ? c / d : 0
  printf "lowest screen fps: %s\n", m
  printf "probe: %.2f CPU s for %d decoded pictures = %.3f ms per picture\n", c, d, per * 1000
  printf "ffmpeg -threads 1: %.3f ms per picture\n", b * 1000
  printf "ratio: %.2f\n", ((b > 0) ? per / b : 0)
  printf "peak resident memory: %.0f MB\n", r / 1024
}'

for speed in 2 8; do
  echo "== one channel at ${speed}x, ${RUN_SECONDS} s"
  probe "$speed" 0
  grep -E '^play ' "$WORK/probe.txt" | sed -E 's/.* time_rate=([-0-9.]+).*/\1/' |
    awk -v s="$speed" '{ printf "time rate %.3f for speed %d: %.1f%% off\n", $1, s, 100 * ($1 - s) / s }'
done

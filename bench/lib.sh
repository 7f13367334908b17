# Shared set-up of the benchmarks under bench/ (sourced by each run.sh, never run alone).
#
# bench_setup DEFAULT_PORT TARGET...: checks the tools, makes an optimised build without
# sanitizers of the given targets, and sets ROOT, BUILD, BIN, PORT and WORK (a temporary
# folder removed on exit, with any simulator started by bench_start_sim).
# Environment: VMS_BENCH_BUILD (build folder, default build/bench), VMS_BENCH_PORT (first
# port of the simulated recorders).

#
# Every run prints the load average after its build and at its end; a run that began with
# a 1-minute load average above 1 is told not to be representative (it still runs: its
# figures compare with others taken under the same load, not with the aims). The figure at
# the end includes the benchmark's own work (a 64-screen run alone lifts it to about 2), so
# it is printed for the record and does not decide.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SIM_PID=""
WORK=""
BENCH_LOADED=0

bench_cleanup() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi
  SIM_PID=""
  if [ -n "$WORK" ]; then rm -rf "$WORK"; fi
}

bench_setup() {
  PORT="${VMS_BENCH_PORT:-$1}"
  shift
  BUILD="${VMS_BENCH_BUILD:-$ROOT/build/bench}"
  local tool
  for tool in cmake ninja ffmpeg ffprobe /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing" >&2; exit 1; }
  done
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVMS_TESTS=OFF -DVMS_SANITIZE=OFF >/dev/null
  cmake --build "$BUILD" --target "$@" >/dev/null
  BIN="$BUILD/bin"
  WORK="$(mktemp -d)"
  trap bench_cleanup EXIT
  bench_load start
}

# bench_load WHEN: prints the 1-, 5- and 15-minute load averages; at the start, a 1-minute
# figure above 1 marks the run as not representative.
bench_load() {
  local one five fifteen
  read -r one five fifteen _ </proc/loadavg
  echo "load average at $1: $one $five $fifteen"
  if [ "$1" = start ] && awk -v l="$one" 'BEGIN { exit !(l > 1) }'; then BENCH_LOADED=1; fi
}

# bench_finish: the load at the end, and whether the run's figures are representative.
bench_finish() {
  bench_load end
  if [ "$BENCH_LOADED" = 1 ]; then
    echo "not representative: the load average was above 1 when the run began (the machine was shared); compare these figures only with runs under the same load"
  else
    echo "representative: the machine was quiet (load average at most 1) when the run began"
  fi
}

# bench_register LIBRARY: registers a control of the build in a private registry.
bench_register() {
  export VMS_REGISTRY_DIR="$WORK/registry"
  mkdir -p "$VMS_REGISTRY_DIR"
  "$BIN/vms-regsvr" "$BIN/$1" >/dev/null
}

# bench_make_clip FILE SIZE SECONDS: ffmpeg's test pattern, 25 fps, a key frame every 25 frames.
bench_make_clip() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$2:rate=25:duration=$3" \
    -c:v libx264 -profile:v main -pix_fmt yuv420p -g 25 \
    -x264-params "keyint=25:min-keyint=25:scenecut=0:bframes=0" -bsf:v h264_mp4toannexb -f h264 "$1"
}

# bench_start_sim SITES ARG...: starts recorder-sim with the arguments (after --port) and
# waits until its SITES recorders listen (10 s at most).
bench_start_sim() {
  local sites=$1
  shift
  "$BIN/recorder-sim" --port "$PORT" "$@" >"$WORK/sim.log" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 100); do
    [ "$(grep -c listening "$WORK/sim.log" || true)" -ge "$sites" ] && break
    sleep 0.1
  done
}

bench_stop_sim() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi
  SIM_PID=""
}

# bench_median3 COMMAND...: the median of three runs' user + system CPU seconds, as one
# run of a few seconds on a shared machine varies by a fifth.
bench_median3() {
  for _ in 1 2 3; do
    { /usr/bin/time -f "%U %S" "$@" ; } 2>&1 | tail -1 | awk '{print $1 + $2}'
  done | sort -g | sed -n 2p
}

# bench_ffmpeg_cpu_per_frame CLIP: CPU seconds per frame of ffmpeg's own single-threaded
# decoding of the clip (three times over, as one stream).
bench_ffmpeg_cpu_per_frame() {
  local frames cpu
  cat "$1" "$1" "$1" >"$WORK/three.h264"
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
           "$WORK/three.h264")
  cpu=$(bench_median3 ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i "$WORK/three.h264" -f null -)
  awk -v c="$cpu" -v f="$frames" 'BEGIN { printf "%.6f", c / f }'
}

# bench_decode_summary PREFIX CLIP: from the probe's lines starting with PREFIX (in
# probe.txt) and its CPU, memory and waits (in time.txt, from /usr/bin/time -f
# "cpu %U %S rss %M waits %w"): the lowest screen frame rate, the CPU per decoded picture
# beside ffmpeg's, their ratio, the peak resident memory and the probe's wake-ups (its
# threads' voluntary context switches) per picture, which the machine's load hardly moves.
bench_decode_summary() {
  local decoded minfps cpu rss waits base
  decoded=$(grep -E "^$1" "$WORK/probe.txt" | sed -E 's/.* decoded=([0-9]+).*/\1/' | awk '{s += $1} END {print s + 0}')
  minfps=$(grep -E "^$1" "$WORK/probe.txt" | sed -E 's/.* fps=([0-9.]+).*/\1/' | sort -g | head -1)
  cpu=$(awk '/^cpu/ {print $2 + $3}' "$WORK/time.txt")
  rss=$(awk '/^cpu/ {print $5}' "$WORK/time.txt")
  waits=$(awk '/^cpu/ {print $7}' "$WORK/time.txt")
  base=$(bench_ffmpeg_cpu_per_frame "$2")
  awk -v c="$cpu" -v d="$decoded" -v b="$base" -v m="$minfps" -v r="$rss" -v w="$waits" 'BEGIN {
    per = (d > 0) ? c / d : 0
    printf "lowest screen fps: %s\n", m
    printf "probe: %.2f CPU s for %d decoded pictures = %.3f ms per picture\n", c, d, per * 1000
    printf "ffmpeg -threads 1: %.3f ms per picture\n", b * 1000
    printf "ratio: %.2f\n", ((b > 0) ? per / b : 0)
    printf "peak resident memory: %.0f MB\n", r / 1024
    printf "wake-ups: %.2f per picture\n", (d > 0) ? w / d : 0
  }'
}

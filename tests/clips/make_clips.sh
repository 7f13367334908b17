#!/usr/bin/env bash
# Makes the H.264 test clips (Annex-B elementary streams, 25 fps, a key frame every 25
# frames) from ffmpeg's generated test pattern. Clips are made, never committed.
# Usage: make_clips.sh OUTDIR   (files that already exist are kept)
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
mkdir -p "$out"
command -v ffmpeg >/dev/null || { echo "$0: ffmpeg is not installed" >&2; exit 1; }

# make_clip NAME SIZE SECONDS PROFILE [X264_PARAMS]
make_clip() {
  local name=$1 size=$2 seconds=$3 profile=$4 params=${5:-}
  local file="$out/$name.h264"
  [ -s "$file" ] && return 0
  local x264="keyint=25:min-keyint=25:scenecut=0:bframes=0${params:+:$params}"
  # Written under a temporary name first so an interrupted run leaves no partial clip.
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=$size:rate=25:duration=$seconds" \
    -c:v libx264 -profile:v "$profile" -pix_fmt yuv420p -g 25 -x264-params "$x264" \
    -bsf:v h264_mp4toannexb -f h264 "$file.part"
  mv "$file.part" "$file"
  echo "made $file"
}

make_clip cif          352x288   3 baseline
make_clip d1           720x576   2 main
make_clip hd720        1280x720  2 main
make_clip hd1080       1920x1080 2 main
make_clip cif_slices   352x288   3 baseline slices=4
make_clip hd720_slices 1280x720  2 main slices=4
# Every access unit begins with a delimiter, the first also holds x264's SEI.
make_clip cif_aud      352x288   3 baseline aud=1

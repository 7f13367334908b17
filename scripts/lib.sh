# Shared by scripts/run, scripts/test and scripts/demo: package installation and build helpers.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${VMS_JOBS:-$(nproc)}"  # build and test jobs; VMS_JOBS=N in the environment for fewer

# Packages every build needs.
BUILD_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-webengine-dev libgl-dev
                sqlite3 libsqlite3-dev libfreexl-dev python3-xlwt libasound2-dev
                libavcodec-dev libavutil-dev libavformat-dev libxvidcore-dev fonts-dejavu-core libjpeg-dev
                libpq-dev iputils-ping qt6-translations-l10n)
# Packages the tests need besides.
TEST_PACKAGES=(googletest libgtest-dev clang libclang-rt-14-dev lld ffmpeg xauth xvfb dnsmasq-base
               python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
               postgresql-15 iproute2 xdotool libxcb1-dev libxcb-xtest0-dev libx11-dev libxfixes-dev file poppler-utils)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ensure_packages NAME...: installs the Debian packages that are missing; apt-get update runs once.
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# configure_and_build DIR [cmake args...]: the project at $SOURCE_DIR (default: the repository)
configure_and_build() {
  local dir="$1"; shift
  cmake -S "${SOURCE_DIR:-$ROOT}" -B "$dir" -G Ninja "$@"
  # Two jobs more than processors, as Ninja itself chooses: links and waits on the disk leave
  # processors idle otherwise.
  cmake --build "$dir" -j "$((JOBS + 2))"
}

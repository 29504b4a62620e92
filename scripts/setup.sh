#!/usr/bin/env bash
# Installs what Kest needs on a Debian 12 machine, once. Quick when everything is there.
#   scripts/setup.sh play   what building and running the program needs
#   scripts/setup.sh test   that, and the tools of the tests, benchmarks and fuzz targets
#                           (also without an argument)
# SDL3 is not packaged for Debian 12: it is built from Debian 13's own source package
# and installed to /usr/local.
set -euo pipefail

mode=${1:-test}
case "$mode" in
  play | test) ;;
  *) echo "usage: $0 [play|test]" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The release build with tests and benchmarks off (CMakeLists.txt finds SDL3, nlohmann-json,
# zlib and FFmpeg's libraries), the headers its sources include, and what the program starts.
PLAY_PACKAGES=(
  build-essential cmake ninja-build pkg-config ca-certificates
  nlohmann-json3-dev libtinygltf-dev libstb-dev zlib1g-dev libgl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  # an import converts the discs' audio and movies with the ffmpeg program
  ffmpeg
  # the disc chooser on the import screen opens through zenity when no desktop portal runs
  zenity
  # the bundled fonts have no CJK glyphs; the program reads Noto CJK from the system
  fonts-noto-cjk
  # SDL3's own build needs (dpkg-dev unpacks its source package)
  dpkg-dev libegl-dev libgles-dev
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxss-dev libxfixes-dev
  libxtst-dev libxkbcommon-dev libasound2-dev libpulse-dev libdrm-dev libgbm-dev
  libudev-dev libdbus-1-dev libwayland-dev wayland-protocols libdecor-0-dev
)

# The test programs, benchmarks and fuzz targets, and the tools the tests run to check what
# the program writes.
TEST_PACKAGES=(
  git lld
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sox libsox-fmt-all flac opus-tools pngcheck glslang-tools xorriso python3
  fonts-noto-core fonts-comfortaa
  xvfb xauth imagemagick x11-apps x11-utils
)

PACKAGES=("${PLAY_PACKAGES[@]}")
if [ "$mode" = test ]; then PACKAGES+=("${TEST_PACKAGES[@]}"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Khronos glTF validator checks every model the tests write. It is an npm package, pinned
# and installed into build/tools beside the builds, never into the repository.
install_gltf_validator() {
  local version=2.0.0-dev.3.10
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "[setup] installing nodejs and npm"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
  fi
  local tools; tools="$(cd "$(dirname "$0")/.." && pwd)/build/tools"
  if ! grep -qs "\"version\": \"$version\"" "$tools/node_modules/gltf-validator/package.json"; then
    echo "[setup] installing gltf-validator $version into build/tools"
    mkdir -p "$tools"
    npm install --prefix "$tools" --no-save --no-audit --no-fund --ignore-scripts --loglevel=error \
      "gltf-validator@$version" >/dev/null
  fi
}
if [ "$mode" = test ]; then install_gltf_validator; fi

sdl_version() { pkg-config --modversion sdl3 2>/dev/null || true; }
case "$(PKG_CONFIG_PATH=/usr/local/lib/pkgconfig:/usr/local/lib/x86_64-linux-gnu/pkgconfig sdl_version)" in
  3.2.*) exit 0 ;;
esac

echo "[setup] building SDL3 from Debian's source package"
src_list=/etc/apt/sources.list.d/kest-trixie-src.sources
if [ ! -f "$src_list" ]; then
  # The same mirror host apt already uses for the main archive.
  host=$( { grep -hE '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } \
         | awk '{print $2}' | grep -v security | head -n 1 || true)
  host=${host:-http://deb.debian.org/debian}
  $SUDO tee "$src_list" >/dev/null <<SRC
Types: deb-src
URIs: ${host}
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  $SUDO apt-get update -qq
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -qq libsdl3 >/dev/null)
srcdir=$(find "$work" -maxdepth 1 -type d -name 'libsdl3-3.2*' | head -n 1)
[ -n "$srcdir" ] || { echo "[setup] libsdl3 3.2.x source not found" >&2; exit 1; }
cmake -S "$srcdir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr/local -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_TEST_LIBRARY=OFF \
  -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_X11=ON -DSDL_WAYLAND=ON -DSDL_OFFSCREEN=ON \
  -DSDL_ALSA=ON -DSDL_PULSEAUDIO=ON -DSDL_DUMMYAUDIO=ON -DSDL_DISKAUDIO=ON -DSDL_OPENGL=ON \
  -DSDL_VULKAN=OFF >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null
$SUDO cmake --install "$work/build" >/dev/null
$SUDO ldconfig
echo "[setup] SDL3 $(PKG_CONFIG_PATH=/usr/local/lib/pkgconfig sdl_version) installed to /usr/local"

#!/usr/bin/env bash
# Installs every Debian package that the build, the programs and the tests need.
# Works as root on a fresh Debian 12 machine and through sudo for a normal user.
#   scripts/install-deps.sh            install (apt-get update first)
#   scripts/install-deps.sh --check    exit 0 when everything is there, 1 otherwise
#   scripts/install-deps.sh --if-missing   install only when something is missing
set -euo pipefail

PACKAGES=(
  # toolchain and build
  build-essential cmake ninja-build pkg-config git file
  clang libclang-rt-14-dev lld
  # test and benchmark frameworks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # user interface
  qt6-base-dev libgl-dev xvfb xauth fontconfig fonts-dejavu-core
  # media framework
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base libgsm1-dev
  gstreamer1.0-plugins-good gstreamer1.0-tools
  gstreamer1.0-x gstreamer1.0-gl  # the station's X11 video sinks (nVideoRenderingType 1-3)
  # GSM 6.10 sound of the clips on playback (gsmdec)
  gstreamer1.0-plugins-bad
  # crypto, network, pictures, web
  libssl-dev libcurl4-openssl-dev libturbojpeg0-dev libjpeg-turbo-progs
  libmicrohttpd-dev
  # independent checks used by the tests, and FFmpeg's H.263 codec as the benchmarks' yardstick
  ffmpeg libavcodec-dev libavutil-dev python3 python3-aiosmtpd python3-pyftpdlib curl
  # the mail tests' certificates (a test CA, and an expired one the openssl tool cannot date)
  openssl python3-cryptography
  # the web pages in a real browser
  chromium chromium-driver python3-selenium
  # the desktop services' tests run a private D-Bus daemon
  dbus
)

missing() {
  local pkg out=()
  for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      out+=("$pkg")
    fi
  done
  echo "${out[@]:-}"
}

case "${1:-}" in
  --check)
    [ -z "$(missing)" ]
    exit $?
    ;;
  --if-missing)
    [ -z "$(missing)" ] && exit 0
    ;;
esac

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    SUDO=(sudo)
  else
    echo "install-deps: run as root or install sudo" >&2
    exit 1
  fi
fi

export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}"

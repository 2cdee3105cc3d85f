#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the main job need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PKGS=(
  # build and test
  g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  # the fuzz targets: clang with libFuzzer and its sanitizer runtimes
  clang libclang-rt-14-dev
  # libraries the system calls
  libjson-c-dev librtaudio-dev libhttp-parser-dev libicu-dev libzmq3-dev libpng-dev uuid-dev
  # date-times: time zones, and localedef for the tests' generated locales
  tzdata locales
  # GL: EGL on Mesa's software rasteriser, no display server
  libegl-dev libopengl-dev libgl-dev libgles-dev libgbm-dev libegl-mesa0 libgl1-mesa-dri
  # audio: a private PulseAudio with a null sink, and a tone generator
  libpulse-dev pulseaudio pulseaudio-utils sox libsox-fmt-pulse
  # text
  libpango1.0-dev libcairo2-dev fontconfig fonts-dejavu-core
  # X: private Xvfb servers for screens, windows and input; RandR; display maker ids
  libx11-dev libxcb1-dev libxrandr-dev xvfb x11-xserver-utils x11-utils xdotool hwdata edid-decode
  # windows: GTK 3 on X11, XFixes for cursor read-back, the cursor theme; a window manager
  # for the tests of its own full screen
  libgtk-3-dev libxfixes-dev adwaita-icon-theme openbox
  # window sizing: XInput 2 for the global left-button watch; run-time scale changes in tests
  libxi-dev xsettingsd
  # console and movie recording: the clipboard tool; FFmpeg (mov, libx264, libswscale) and its tools
  xclip ffmpeg libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # test references
  imagemagick glslang-tools libglm-dev python3
)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Takes the pictures of Zirkconf's windows under a virtual X server with the Japanese font:
#   settings_writer/ui/screenshots.sh [build dir] [output dir]
# Needs xvfb and imagemagick (identify checks the pictures). Not part of ctest: the pictures are
# for looking at, not for comparing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/images}
display=:${ZIRKCONF_SHOT_DISPLAY:-97}

cmake --build "$build" --target zirkconf_screenshots -j2 >/dev/null
mkdir -p "$out"

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/settings_writer/ui/zirkconf_screenshots" "$out"
identify "$out"/zirkconf-*.png

#!/usr/bin/env bash
# Takes the pictures of Zirkconf's windows under a virtual X server with the Japanese font:
#   settings_writer/ui/screenshots.sh [build dir] [output dir]
#   settings_writer/ui/screenshots.sh --wine [mingw build dir] [output dir]
# The second form runs the Windows build under wine on Qt's windows platform, in a wine prefix of its own
# (<build>/wine-shots), at 96 dpi and at 192 dpi (wine's LogPixels), and gives windows-zirkconf-*.png;
# of the 192-dpi pictures only the main window's is kept. The pictures are the client areas as the program
# draws them (wine's title bar, which draws Japanese titles as boxes, is not in them).
# Needs xvfb and imagemagick (identify checks the pictures), and wine for --wine. Not part of ctest: the
# pictures are for looking at, not for comparing.
set -euo pipefail

wine_mode=false
if [ "${1:-}" = --wine ]; then
  wine_mode=true
  shift
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if $wine_mode; then build=${1:-$root/build-mingw}; else build=${1:-$root/build}; fi
out=${2:-$root/docs/images}
build=$(cd "$build" && pwd)  # wine takes only an absolute prefix
display=:${ZIRKCONF_SHOT_DISPLAY:-97}

cmake --build "$build" --target zirkconf_screenshots -j2 >/dev/null
mkdir -p "$out"

Xvfb "$display" -screen 0 2560x2048x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  if $wine_mode; then wineserver -k >/dev/null 2>&1 || true; fi
  kill "$xvfb_pid" 2>/dev/null || true
  [ -z "${work:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

if ! $wine_mode; then
  DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/settings_writer/ui/zirkconf_screenshots" "$out"
  identify "$out"/zirkconf-*.png
  exit 0
fi

# In the Japanese code page (932, from the locale ja_JP.UTF-8), as on a Japanese Windows.
export WINEPREFIX=$build/wine-shots WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' DISPLAY=$display
export LC_ALL=ja_JP.UTF-8
work=$(mktemp -d)
# The first run makes the prefix (some seconds); its registry starts empty, so the window shows a first start.
wine wineboot -u </dev/null >/dev/null 2>&1
tool=$build/settings_writer/ui/zirkconf_screenshots.exe
for dpi in 96 192; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
  suffix=
  [ "$dpi" = 96 ] || suffix=-${dpi}dpi
  wine "$tool" "$(winepath -w "$work")" windows- "$suffix" </dev/null 2>/dev/null | tr -d '\r'
done
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f </dev/null >/dev/null 2>&1

# Small files: no metadata, and a palette of at most 256 colours (wine draws the 96-dpi texts without
# smoothing, so these stay exact; the smoothed 192-dpi text keeps its grey steps).
for picture in "$work"/windows-zirkconf-*.png; do
  name=$(basename "$picture")
  case $name in *-192dpi.png) [ "$name" = windows-zirkconf-main-192dpi.png ] || continue ;; esac
  convert "$picture" -strip +dither -colors 256 "PNG8:$out/$name"
done
identify "$out"/windows-zirkconf-*.png

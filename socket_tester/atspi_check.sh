#!/bin/sh
# Reads Kelpra's receive box through the accessibility bus (AT-SPI), as a screen reader does:
# Kelpra on a private Xvfb display and session bus, checked by atspi_check.py.
#   socket_tester/atspi_check.sh [build dir] [flood MB]
# Needs xvfb, dbus, at-spi2-core and python3-pyatspi (Debian's /usr/bin/python3); without them it ends
# with status 77, which ctest counts as skipped. Traffic stays on 127.0.0.1, on a port of the system's
# choosing; the display is a free one that Xvfb picks.
set -eu
BUILD=${1:-build}
FLOOD_MB=${2:-64}
HERE=$(cd "$(dirname "$0")" && pwd)
KELPRA=$(cd "$BUILD" && pwd)/bin/kelpra
[ -x "$KELPRA" ] || { echo "no $KELPRA: build first" >&2; exit 2; }
for tool in Xvfb dbus-run-session /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool (packages xvfb dbus at-spi2-core)" >&2; exit 77; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
    { echo "missing the Atspi bindings (package python3-pyatspi)" >&2; exit 77; }

if [ -z "${KELPRA_ATSPI_WORK:-}" ]; then
    # Again inside a session bus of its own, bounded in time. The accessibility bus puts its
    # socket in the runtime directory: one of its own, so that runs side by side do not meet.
    KELPRA_ATSPI_WORK=$(mktemp -d)
    export KELPRA_ATSPI_WORK
    mkdir -m 700 "$KELPRA_ATSPI_WORK/runtime"
    status=0
    XDG_RUNTIME_DIR="$KELPRA_ATSPI_WORK/runtime" timeout 300 dbus-run-session -- "$0" "$@" || status=$?
    rm -rf "$KELPRA_ATSPI_WORK"
    exit "$status"
fi

WORK=$KELPRA_ATSPI_WORK
XVFB=
APP=
cleanup() {
    [ -n "$APP" ] && kill "$APP" 2>/dev/null || true
    [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null || true
}
trap cleanup EXIT

mkfifo "$WORK/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XVFB=$!
read -r NUMBER <"$WORK/display"
export DISPLAY=":$NUMBER"

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$KELPRA" >"$WORK/kelpra.log" 2>&1 &
APP=$!
if /usr/bin/python3 "$HERE/atspi_check.py" "$FLOOD_MB"; then
    exit 0
fi
echo "Kelpra's output:" >&2
cat "$WORK/kelpra.log" >&2
exit 1

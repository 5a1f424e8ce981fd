#!/bin/sh
# Screenshots of Kelpra under Xvfb: idle in client mode, the send box's menu, serving a peer, and after a
# refused connection.
#   socket_tester/screenshots.sh [build dir] [output dir]
#   socket_tester/screenshots.sh --wine [mingw build dir] [output dir]
# The second form runs the Windows build (kelpra.exe) under wine on Qt's windows platform, in a wine prefix
# of its own (<build>/wine-shots): the same states at 96 dpi as windows-kelpra-*.png, and the idle window at
# 192 dpi (wine's LogPixels) as windows-kelpra-client-idle-192dpi.png. Wine draws no frame around a window
# when no window manager runs, so each picture is the client area only.
# Under wine the window runs in the Japanese code page (932, from the locale ja_JP.UTF-8), as on a Japanese
# Windows: the peer speaks it, and Japanese text reaches the window through the clipboard (wine takes no
# typed characters from xdotool outside the keyboard's own).
# Needs xvfb, xdotool, imagemagick and python3, and wine and xclip for --wine. Traffic stays on loopback
# (127.0.0.90).
set -eu
WINE_MODE=false
if [ "${1:-}" = --wine ]; then
    WINE_MODE=true
    shift
fi
if $WINE_MODE; then BUILD=${1:-build-mingw}; else BUILD=${1:-build}; fi
OUT=${2:-docs/images}
DISPLAY_NUM=${KELPRA_SHOT_DISPLAY:-:97}
PORT=50077
mkdir -p "$OUT"
BUILD=$(cd "$BUILD" && pwd)  # wine takes only an absolute prefix

if $WINE_MODE; then SCREEN=2560x2048x24; else SCREEN=800x600x24; fi
Xvfb "$DISPLAY_NUM" -screen 0 "$SCREEN" -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
KELPRA=
WORK=$(mktemp -d)
cleanup() {
    [ -n "$KELPRA" ] && kill "$KELPRA" 2>/dev/null || true
    if $WINE_MODE; then wineserver -k >/dev/null 2>&1 || true; fi
    kill "$XVFB" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
export DISPLAY="$DISPLAY_NUM"
sleep 1

if $WINE_MODE; then
    export WINEPREFIX="$BUILD/wine-shots" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
    export LC_ALL=ja_JP.UTF-8
    wine wineboot -u </dev/null >/dev/null 2>&1  # the first run makes the prefix (some seconds)
    NAME_PREFIX=windows-
    WIRE=cp932
else
    NAME_PREFIX=
    WIRE=utf-8
fi

# Starts the window and waits for it: WIN is its X window.
start_kelpra() {
    if $WINE_MODE; then
        wine "$BUILD/bin/kelpra.exe" </dev/null >/dev/null 2>&1 &
    else
        "$BUILD/bin/kelpra" >/dev/null 2>&1 &
    fi
    KELPRA=$!
    WIN=
    for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
        WIN=$(xdotool search --name '^Kelpra$' 2>/dev/null | head -n1 || true)
        [ -n "$WIN" ] && break
        sleep 0.5
    done
    [ -n "$WIN" ] || { echo "no Kelpra window" >&2; exit 1; }
    xdotool windowfocus "$WIN"
    sleep 1
}

stop_kelpra() {
    kill "$KELPRA" 2>/dev/null || true
    wait "$KELPRA" 2>/dev/null || true
    KELPRA=
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        xdotool search --name '^Kelpra$' >/dev/null 2>&1 || break
        sleep 0.5
    done
}

# The pictures of the Windows build are made small: no metadata, a palette of at most 256 colours.
save() {
    if $WINE_MODE; then
        convert "$WORK/shot.png" -strip +dither -colors 256 "PNG8:$OUT/$NAME_PREFIX$1"
    else
        mv "$WORK/shot.png" "$OUT/$1"
    fi
    echo "$OUT/$NAME_PREFIX$1"
}
shot() { import -window "$WIN" "$WORK/shot.png"; save "$1"; }
click() { xdotool mousemove --window "$WIN" "$1" "$2" click 1; sleep 0.3; }
typein() {
    if $WINE_MODE; then
        printf '%s' "$1" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
        CLIP=$!
        sleep 0.3
        xdotool key --window "$WIN" ctrl+v
        sleep 0.3
        kill "$CLIP" 2>/dev/null || true
    else
        xdotool type --window "$WIN" "$1"
    fi
}
retype() { click "$1" "$2"; xdotool key --window "$WIN" ctrl+a; typein "$3"; }

set_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f </dev/null >/dev/null 2>&1
}

if $WINE_MODE; then set_dpi 96; fi
start_kelpra
shot kelpra-client-idle.png

# The send box's context menu, Qt's own texts in Japanese; the menu is a window of its own, so the
# picture is taken from the screen where the window lies.
click 200 290                     # 送信用データ
typein "hello ZIRK-Q7"
xdotool key --window "$WIN" ctrl+a
xdotool mousemove --window "$WIN" 60 280 click 3
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$WIN")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$WORK/shot.png"
save kelpra-send-menu.png
xdotool key Escape
sleep 0.3
click 416 228                     # クリア above the send box

# Server mode on the demo port, then a peer that says hello and waits for the reply.
click 60 132                      # サーバー
retype 280 128 "$PORT"            # ポート番号
click 416 116                     # 受信
python3 - "$PORT" "$WIRE" <<'PY' &
import socket, sys, time
s = socket.create_connection(("127.0.0.90", int(sys.argv[1])), timeout=5)
s.sendall("こんにちは、Kelpra\r\nZIRK-Q7 テスト 1\r\n".encode(sys.argv[2]))
time.sleep(6)
s.close()
PY
PEER=$!
sleep 1
click 200 290                     # 送信用データ
typein "OK 受信しました"
click 328 228                     # 送信
sleep 1
shot kelpra-server-peer.png
click 416 116                     # 停止
wait "$PEER" || true

# Client mode against a port where nobody listens: refused.
click 60 108                      # クライアント
retype 280 104 127.0.0.90
retype 280 128 "$PORT"
click 416 116                     # 接続
sleep 1.5
shot kelpra-error.png

if $WINE_MODE; then
    # The idle window once more, with twice the pixels for each of its points.
    stop_kelpra
    set_dpi 192
    start_kelpra
    shot kelpra-client-idle-192dpi.png
    stop_kelpra
    set_dpi 96
fi

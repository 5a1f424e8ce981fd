#!/bin/sh
# Screenshots of Kelpra under Xvfb: idle in client mode, the send box's menu, serving a peer, and after a
# refused connection.
#   socket_tester/screenshots.sh [build dir] [output dir]
# Needs xvfb, xdotool, imagemagick and python3. Traffic stays on loopback (127.0.0.90).
set -eu
BUILD=${1:-build}
OUT=${2:-docs/images}
DISPLAY_NUM=${KELPRA_SHOT_DISPLAY:-:97}
PORT=50077
mkdir -p "$OUT"

Xvfb "$DISPLAY_NUM" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
KELPRA=
cleanup() {
    [ -n "$KELPRA" ] && kill "$KELPRA" 2>/dev/null || true
    kill "$XVFB" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY="$DISPLAY_NUM"
sleep 1

"$BUILD/bin/kelpra" >/dev/null 2>&1 &
KELPRA=$!
WIN=
for _ in 1 2 3 4 5 6 7 8 9 10; do
    WIN=$(xdotool search --name '^Kelpra$' 2>/dev/null | head -n1 || true)
    [ -n "$WIN" ] && break
    sleep 0.5
done
[ -n "$WIN" ] || { echo "no Kelpra window" >&2; exit 1; }
xdotool windowfocus "$WIN"
sleep 1

shot() { import -window "$WIN" "$OUT/$1"; echo "$OUT/$1"; }
click() { xdotool mousemove --window "$WIN" "$1" "$2" click 1; sleep 0.3; }
retype() { click "$1" "$2"; xdotool key --window "$WIN" ctrl+a; xdotool type --window "$WIN" "$3"; }

shot kelpra-client-idle.png

# The send box's context menu, Qt's own texts in Japanese; the menu is a window of its own, so the
# picture is taken from the screen where the window lies.
click 200 290                     # 送信用データ
xdotool type --window "$WIN" "hello ZIRK-Q7"
xdotool key --window "$WIN" ctrl+a
xdotool mousemove --window "$WIN" 60 280 click 3
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$WIN")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$OUT/kelpra-send-menu.png"
echo "$OUT/kelpra-send-menu.png"
xdotool key Escape
sleep 0.3
click 416 228                     # クリア above the send box

# Server mode on the demo port, then a peer that says hello and waits for the reply.
click 60 132                      # サーバー
retype 280 128 "$PORT"            # ポート番号
click 416 116                     # 受信
python3 - "$PORT" <<'PY' &
import socket, sys, time
s = socket.create_connection(("127.0.0.90", int(sys.argv[1])), timeout=5)
s.sendall("こんにちは、Kelpra\r\nZIRK-Q7 テスト 1\r\n".encode())
time.sleep(6)
s.close()
PY
PEER=$!
sleep 1
click 200 290                     # 送信用データ
xdotool type --window "$WIN" "OK 受信しました"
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

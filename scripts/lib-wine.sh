# Shell helpers of the scripts that run the Windows download in a new wine prefix on a display of its own
# (scripts/check-windows-package, scripts/check-windows-msi); sourced, not run. The caller exports WINEPREFIX
# (inside `work`, its temporary folder) and the other WINE* variables, defines `fail` and `pass`, and calls
# stop_wine when it ends (its EXIT trap).

xvfb=
now() { date +%s; }
# With wine32 beside wine64, `wine` starts a bare name such as taskkill as the 32-bit program, which finds no
# 64-bit program by its name: the 64-bit loader runs taskkill.
wine64=wine
for loader in wine64 /usr/lib/wine/wine64; do
  if command -v "$loader" >/dev/null 2>&1; then
    wine64=$loader
    break
  fi
done

# A display of its own first: the prefix's desktop process takes the display it is started with.
start_display() {
  local _
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" </dev/null >/dev/null 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 300); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  DISPLAY=:$(head -1 "$work/display")
  export DISPLAY
}

# new_prefix: makes WINEPREFIX with drive C: alone: drive Z: (and any other drive but C:) is the Linux tree, and
# the user folders link into the Linux home. Then starts one server and wine's services for the runs that follow,
# their output on nobody's.
new_prefix() {
  local start outside
  start=$(now)
  timeout 300 wine wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || {
    cat "$work/wineboot.log" >&2
    echo "wineboot -i failed or took over 300 s" >&2
    exit 1
  }
  timeout 60 wineserver -k </dev/null >/dev/null 2>&1 || true
  timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
  find "$WINEPREFIX/dosdevices" -mindepth 1 -maxdepth 1 ! -name c: -exec rm -f {} +
  find "$WINEPREFIX/drive_c" -type l -delete
  outside=$(find "$WINEPREFIX" -type l ! -path "$WINEPREFIX/dosdevices/c:")
  [ -z "$outside" ] || fail "links out of the prefix are left: $outside"
  [ "$(readlink "$WINEPREFIX/dosdevices/c:")" = ../drive_c ] || fail "drive C: is not the prefix's own"
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 300 wine wineboot </dev/null >/dev/null 2>&1 || fail "wine did not start again in the prefix"
  pass prefix "made in $(($(now) - start)) s; drives: $(cd "$WINEPREFIX/dosdevices" && echo *)"
}

stop_wine() {
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  xvfb=
}

# window FOLDER PROGRAM TITLE: starts FOLDER\PROGRAM.exe (a Windows path), waits for its window, closes it as
# its close box would, and checks that the program ends with status 0 and that it took Qt's Japanese texts
# from inside itself. $drive_c is the prefix's drive C:.
window() {
  local folder=$1 program=$2 title=$3 pid id='' status=0 begin _
  begin=$(now)
  # Wine's file trace shows which files the program opened.
  WINEDEBUG=trace+file wine "$folder\\$program.exe" </dev/null >"$work/$program.out" 2>"$work/$program.trace" &
  pid=$!
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1) || true
    [ -n "$id" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if [ -z "$id" ]; then
    fail "$program.exe showed no window \"$title\" within 120 s"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    grep -av ':trace:' "$work/$program.trace" >&2
    return
  fi
  local shown=$(($(now) - begin))
  # Without /f, taskkill sends the program's windows WM_CLOSE, as the close box does.
  timeout 60 "$wine64" taskkill /im "$program.exe" </dev/null >"$work/$program.taskkill" 2>&1 ||
    fail "taskkill /im $program.exe: $(cat "$work/$program.taskkill")"
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$program.exe did not end within 60 s of WM_CLOSE"
    kill "$pid" 2>/dev/null || true
  fi
  wait "$pid" || status=$?
  if [ "$status" = 0 ]; then
    pass "$program.exe" "window \"$title\" shown from $folder after $shown s, closed by WM_CLOSE, exit 0"
  else
    fail "$program.exe ended with status $status; its error output:"
    grep -av ':trace:' "$work/$program.trace" >&2
  fi
  # The catalog is a Qt resource of the program (its name in UTF-16, big-endian), found before any file: a
  # program that missed it would go on to look for qtbase_ja.qm and qt_ja.qm in folders.
  if python3 -c 'import sys; sys.exit("qtbase_ja.qm".encode("utf-16-be") not in open(sys.argv[1], "rb").read())' \
    "$drive_c/$(sed 's|^C:\\||; s|\\|/|g' <<<"$folder")/$program.exe" && ! grep -aqE 'qt(base)?_ja\.qm' "$work/$program.trace"; then
    pass "" "Qt's Japanese texts from inside $program.exe, no file looked for"
  else
    fail "$program.exe does not hold Qt's Japanese texts, or looked for them in a file"
  fi
}

# morvik_session FOLDER: Morvik.exe of FOLDER (a Windows path) against a new zirksim on a random 127.x.y.z:
# P4's outputs come back on P1 through zirksim's wiring. Needs scripts/lib.sh with `zirksim` and `sim_log`.
morvik_session() {
  local folder=$1 status=0
  start_sim --no-control
  printf 'P4 0x05\nP1\nq\n' | timeout 120 wine "$folder\\Morvik.exe" "$address" >"$work/morvik.out" \
    2>"$work/morvik.err" || status=$?
  stop_sim
  if [ "$status" = 0 ] && grep -q 'P1 = 05 (00000101)  LATCH = 05 (00000101)'$'\r''$' "$work/morvik.out"; then
    pass Morvik.exe "P4 0x05 then P1 at $address: $(grep -o 'P1 = .*' "$work/morvik.out" | tr -d '\r')"
  else
    fail "Morvik.exe (exit $status): output and error:"
    cat "$work/morvik.out" "$work/morvik.err" >&2
  fi
}

#!/usr/bin/env bash
# zirk-test-run itself: the exit status and standard input pass through; stopped by a signal, it stops the
# test and removes the home; a home left by a run that was killed outright is removed by the next run.
#   test_run_check.sh ZIRK_TEST_RUN TEST_HOMES
set -euo pipefail
run=$1
homes=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "-- $*" >&2
  failures=$((failures + 1))
}

status=0
out=$(printf 'line\n' | "$run" MARK=set -- sh -c 'read -r l; echo "$l $MARK"; exit 7') || status=$?
[ "$status" = 7 ] || fail "exit status $status, not 7"
[ "$out" = "line set" ] || fail "input or variable did not arrive: \"$out\""

# A run killed with SIGKILL (as ctest ends a test out of time) leaves its home; the next run takes it away.
sh -c 'exit 0' &
dead=$!
wait "$dead"
stale=$homes/home.$dead.stale1
mkdir -p "$stale/config"
"$run" -- true
[ ! -e "$stale" ] || fail "the home of the ended run $dead is still there"
# A home whose run still goes on stays.
live=$homes/home.$$.live01
mkdir -p "$live"
"$run" -- true
[ -d "$live" ] || fail "the home of the running $$ was removed"
rm -rf "$live"

# signal STATUS: the wrapper stopped by the signal ends with STATUS, the test with it, and its home is gone.
for case in TERM:143 INT:130 HUP:129; do
  signal=${case%%:*}
  want=${case#*:}
  rm -f "$work/home" "$work/pid"
  # The signals as a foreground program has them: a background one would start with INT ignored.
  (
    trap - INT QUIT
    exec "$run" -- sh -c 'echo "$$" >"$0/pid.new" && mv "$0/pid.new" "$0/pid" && echo "$HOME" >"$0/home" &&
      exec sleep 60' "$work"
  ) &
  wrapper=$!
  for _ in $(seq 100); do
    [ -s "$work/pid" ] && [ -s "$work/home" ] && break
    sleep 0.1
  done
  if [ ! -s "$work/pid" ] || [ ! -s "$work/home" ]; then
    fail "$signal: the test did not start"
    kill -s KILL "$wrapper" 2>/dev/null || true
    continue
  fi
  test_pid=$(cat "$work/pid")
  home=$(cat "$work/home")
  kill -s "$signal" "$wrapper"
  status=0
  wait "$wrapper" || status=$?
  [ "$status" = "$want" ] || fail "$signal: status $status, not $want"
  [ ! -e "$home" ] || fail "$signal: the home $home is left"
  if kill -0 "$test_pid" 2>/dev/null; then
    fail "$signal: the test $test_pid still runs"
    kill -s KILL "$test_pid" 2>/dev/null || true
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "test_run_check: $failures failure(s)" >&2
  exit 1
fi
echo "zirk-test-run: status, input, signals TERM INT HUP, stale homes: as meant"

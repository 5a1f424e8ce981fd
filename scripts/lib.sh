# Shell helpers of the scripts that run zirksim (scripts/demo, scripts/windows-check,
# scripts/check-windows-package); sourced, not run. The caller sets `zirksim` (the program) and `sim_log`
# (the file its output goes to), and calls stop_sim when it ends (its EXIT trap).
#
# Every zirksim listens on port 49154 (the protocol's) of a random address 127.x.y.z of its own, so that runs
# beside each other, and anything else listening on 127.0.0.1, are left alone.

sim=
address=

# A random loopback address, never a network's or a broadcast address.
random_address() {
  local b
  read -r -a b < <(od -An -N3 -tu1 /dev/urandom)
  echo "127.$((b[0] % 254 + 1)).${b[1]}.$((b[2] % 254 + 1))"
}

# start_sim [ZIRKSIM_OPTION...]: starts zirksim with the options on an address of its own and waits until
# that zirksim says it listens there; sets `sim` (its process) and `address`. Another program on the port
# does not count: only this zirksim's own line does. Bounded: 8 addresses, 10 s each.
start_sim() {
  local _
  for _ in 1 2 3 4 5 6 7 8; do
    address=$(random_address)
    "$zirksim" --address "$address" "$@" </dev/null >"$sim_log" 2>&1 &
    sim=$!
    for _ in $(seq 200); do
      grep -qsF "listening on $address:" "$sim_log" && return 0
      kill -0 "$sim" 2>/dev/null || break
      sleep 0.05
    done
    stop_sim
    grep -qs "cannot listen on" "$sim_log" || {
      echo "zirksim did not start:" >&2
      cat "$sim_log" >&2
      exit 1
    }
  done
  echo "zirksim found no free loopback address" >&2
  exit 1
}

stop_sim() {
  if [ -n "$sim" ]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  sim=
}

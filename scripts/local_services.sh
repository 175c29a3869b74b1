# shellcheck shell=bash
# Sourced by scripts/run (and by the test of its way of starting them): starts the local services.
#
# start_local_services PROGRAM STATE LOG [ARGS...] starts PROGRAM --state STATE ARGS... in the background, its
# lines on this terminal and in LOG, sets `services` to its pid and returns once it listens (its endpoints file
# is written), or fails within 10 s.
# Whether this script's process group is the one its terminal gives its input to.
holds_terminal() {
  local stat fields
  stat=$(</proc/$$/stat) || return 1
  # After the program's name: state, parent, group, session, terminal, the terminal's group.
  read -ra fields <<<"${stat##*) }"
  [ "${fields[2]}" = "${fields[5]}" ]
}

start_local_services() {
  local program=$1 state=$2 log=$3
  shift 3
  rm -f "$state/services.json"
  # A background job of a script that is not interactive reads /dev/null unless its input is named: the
  # services read the sign-in codes the player types into this terminal. Only while this script holds the
  # terminal, though: a read from it by a job in the shell's background stops the whole job.
  local input=0
  if [ -t 0 ] && ! holds_terminal; then exec {input}</dev/null; fi
  "$program" --state "$state" "$@" <&"$input" > >(tee "$log") &
  services=$!
  [ "$input" = 0 ] || exec {input}<&-
  local _
  for _ in $(seq 1 200); do
    [ -f "$state/services.json" ] && return 0
    kill -0 "$services" 2>/dev/null || break
    sleep 0.05
  done
  [ -f "$state/services.json" ] && return 0
  echo "run: the local services did not start" >&2
  return 1
}

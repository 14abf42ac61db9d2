# Sourced by the build and CI scripts (which run with set -e). `phase NAME COMMAND...` runs COMMAND
# and prints one line "phase NAME: wall W s, cpu C s"; cpu is user+sys of every process the script
# waited for meanwhile, so the compilers and the tests count. phase_begin NAME / phase_end wrap
# several commands. A script that stops inside a phase prints that phase as FAILED on its way out.
# With ZY_PHASE_LOG set (.ci/run sets it) the lines also go to that file, for phase_summary.

_zy_open=()  # open phases, innermost last: "NAME|WALL CPU"

# _zy_clock VAR: sets VAR to "WALL CPU", the wall clock and the children's CPU seconds so far.
_zy_clock() {
  local file=${TMPDIR:-/tmp}/zy-times.$$ line
  times >"$file"  # a builtin in this shell: a command substitution would count its own children
  { read -r line; read -r line; } <"$file"
  rm -f "$file"
  local cpu=0
  if [[ $line =~ ^([0-9]+)m([0-9.]+)s\ ([0-9]+)m([0-9.]+)s$ ]]; then
    cpu=$(awk -v um="${BASH_REMATCH[1]}" -v us="${BASH_REMATCH[2]}" -v sm="${BASH_REMATCH[3]}" \
      -v ss="${BASH_REMATCH[4]}" 'BEGIN { printf "%.2f", um * 60 + us + sm * 60 + ss }')
  fi
  printf -v "$1" '%s %s' "$EPOCHREALTIME" "$cpu"
}

# phase_line NAME TEXT: one summary line, on stderr and into ZY_PHASE_LOG.
phase_line() {
  local text
  printf -v text 'phase %-24s %s' "$1:" "$2"
  echo "$text" >&2
  [ -z "${ZY_PHASE_LOG:-}" ] || echo "$text" >>"$ZY_PHASE_LOG"
}

phase_begin() {
  local now
  _zy_clock now
  _zy_open+=("$1|$now")
}

# phase_end [STATUS]: closes the innermost phase.
phase_end() {
  local status=${1:-0} now top text
  _zy_clock now
  top=${_zy_open[-1]}
  unset '_zy_open[-1]'
  text=$(awk -v b="${top#*|}" -v a="$now" -v s="$status" 'BEGIN {
    split(b, x, " "); split(a, y, " ")
    printf "wall %7.1f s, cpu %7.1f s%s", y[1] - x[1], y[2] - x[2], s ? "   FAILED" : "" }')
  phase_line "${top%%|*}" "$text"
}

phase() {
  phase_begin "$1"
  shift
  "$@"
  phase_end
}

phase_summary() {
  [ -n "${ZY_PHASE_LOG:-}" ] && [ -s "$ZY_PHASE_LOG" ] || return 0
  echo "---- phase times on $(nproc) cores ----" >&2
  cat "$ZY_PHASE_LOG" >&2
}

_zy_close_all() {
  local status=$?
  while [ ${#_zy_open[@]} -gt 0 ]; do phase_end "$status"; done
}
trap _zy_close_all EXIT

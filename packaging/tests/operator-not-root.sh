#!/usr/bin/env bash
# The installed suite started by an operator who may not write its program folder (run as nobody
# where the test runs as root, else with the installed folder made read-only): a pushed sample
# streams to the simulated machine to its end, a job killed midway is offered for resume at the
# next start, everything it wrote is in the operator's data folder, and the installed folder is
# untouched, byte for byte. Where the test runs as root, root starts the installed suite first:
# it too works in a data folder of its own, and the operator still starts from the shipped access
# codes. The service tester and the example viewer, each started once by the operator in a home of
# its own, work in that home's data folder as well. Runs on an X server of its own (with-xvfb).
set -euo pipefail
build=$1 source=$2
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run it as bash tools/with-xvfb bash $0 BUILD SOURCE" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zy-operator.XXXXXX")
suite=
cleanup() {
  if [ -n "$suite" ]; then kill -9 "$suite" 2>/dev/null || true; wait "$suite" 2>/dev/null || true; fi
  chmod -R u+w "$work" 2>/dev/null || true
  [ -n "${ZY_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for log in "$data"/Temp/[0-9]*.log; do [ -f "$log" ] && { echo "--- $log" >&2; grep -v '	DEBUG	' "$log" | tail -n 30 >&2; }; done
  [ -f "$work/suite.out" ] && { echo "--- output" >&2; tail -n 20 "$work/suite.out" >&2; }
  exit 1
}

chmod 755 "$work"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
home=$work/home
data=$home/.local/share/ZyCNC
mkdir -p "$home/run" "$work/cwd"
chmod 700 "$home/run"
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$home" "$work/cwd"
  as_operator=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
else
  chmod -R a-w "$work/prefix"
  as_operator=()
fi
snapshot() {
  (cd "$work/prefix" && find . -printf '%p %y %s %m %U %T@\n' | sort && find . -type f -exec sha256sum {} + | sort)
}
snapshot >"$work/before"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# As the operator, in a session of their own, from a folder of their own; each command execs the
# next, so a background start's process id is the suite's.
operator=("${as_operator[@]}" env -i -C "$work/cwd" PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run"
  QT_QPA_PLATFORM=offscreen LANG=C.UTF-8)
operator() { "${operator[@]}" "$@"; }
start() {  # speed job
  "${operator[@]}" ZYCNC_SIMULATOR=1 ZYCNC_SIM_SPEED="$1" ZYCNC_SIM_TRANSCRIPT=sim.txt ZYCNC_INBOX_PORT="$port" \
    ZYCNC_TEST_JOB="$data/ZyCamNC/$2" "$work/prefix/bin/ZyCNC" >>"$work/suite.out" 2>&1 &
  suite=$!
}
stop() { kill "$suite" 2>/dev/null || true; wait "$suite" 2>/dev/null || true; suite=; }
wait_for() {  # seconds command...
  local end=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}
push() {  # job sample
  wait_for 30 operator "$work/prefix/bin/ZyCamStation" --port "$port" --job "$1" \
    "$work/prefix/bin/Samples/$2.NC" "$work/prefix/bin/Samples/$2.ncd" >/dev/null 2>&1 || fail "the push of $2 was not taken"
}
# The run logs (Temp/<date>_<time>.log; the driver's logs are named after the machine).
logged() { grep -qF -- "$1" "$data"/Temp/[0-9]*.log 2>/dev/null; }
# Lines machine 1 received, without the status queries.
received() { sed -n 's/^01\t\(..*\)$/\1/p' "$data/Temp/sim.txt" 2>/dev/null | tr -d '\r'; }
# The newest valid line of the resume point: 5 slots of (sequence, line, valid), little-endian.
resume_line() {
  python3 - "$data"/config/machines/*.bin <<'PY' 2>/dev/null
import struct, sys
data = open(sys.argv[1], "rb").read()
best = (0, -1)
if len(data) == 60:
    for k in range(5):
        seq, line, valid = struct.unpack_from("<iii", data, 12 * k)
        if valid == 1 and seq > best[0]:
            best = (seq, line)
print(best[1])
PY
}
past_line() { [ "$(resume_line || echo -1)" -ge "$1" ]; }

# Root, who may write the installed folder, runs once in a home of its own until the inbox listens.
if [ "$(id -u)" -eq 0 ]; then
  roothome=$work/root
  mkdir -p "$roothome/run" && chmod 700 "$roothome" "$roothome/run"
  env -i -C "$roothome" PATH=/usr/bin:/bin HOME="$roothome" XDG_RUNTIME_DIR="$roothome/run" QT_QPA_PLATFORM=offscreen \
    LANG=C.UTF-8 ZYCNC_SIMULATOR=1 ZYCNC_INBOX_PORT="$port" "$work/prefix/bin/ZyCNC" >>"$work/suite.out" 2>&1 &
  suite=$!
  listening() {
    grep -qF fileServer::listening "$roothome"/.local/share/ZyCNC/Temp/[0-9]*.log "$work"/prefix/bin/Temp/[0-9]*.log \
      2>/dev/null
  }
  wait_for 60 listening || fail "root's run did not start"
  stop
  [ -d "$roothome/.local/share/ZyCNC/config" ] || fail "root's run did not keep its files in its own data folder"
fi

# A whole job: pushed, checked, streamed to its end.
start 1000 coping/Coping.NC
push coping Coping
wait_for 60 logged "reset1 last_line and last_file" || fail "the coping job did not end"
[ "$(received | tail -n 4 | paste -sd' ')" = "M30 G105 G109 M30" ] || fail "the machine did not receive the end of the job: $(received | tail -n 4 | paste -sd' ')"
logged "bin is installed or not writable: this run keeps its files in $data" || fail "the run log does not say where the files are kept"
stop

# A job killed midway is offered for resume eighty lines before its saved line.
start 50 crown/Crown.NC
push crown Crown
wait_for 60 past_line 300 || fail "no resume point past line 300"
kill -9 "$suite"; wait "$suite" 2>/dev/null || true; suite=
saved=$(resume_line)
start 50 crown/Crown.NC
wait_for 60 logged "going to start at line $((saved - 80))" || fail "the crown job was not offered for resume at line $((saved - 80))"
stop

# The service tester and the example viewer, each started by the operator in a home of its own (the
# later assignments override the operator's): the tester is ended once its data folder is there,
# the viewer, shown a file it cannot read, ends by itself.
home_of() {  # name
  mkdir -p "$work/$1/run" && chmod 700 "$work/$1/run"
  [ "$(id -u)" -ne 0 ] || chown -R nobody:nogroup "$work/$1"
  echo "$work/$1"
}
chose_data_folder() { [ -f "$1/.local/share/ZyCNC/config/settings-access.ini" ]; }
own=$(home_of tester)
"${operator[@]}" HOME="$own" XDG_RUNTIME_DIR="$own/run" ZYCNC_SIMULATOR=1 "$work/prefix/bin/Bk_TESTER" \
  >>"$work/suite.out" 2>&1 &
suite=$!
wait_for 30 chose_data_folder "$own" || fail "the tester did not work in the operator's data folder"
stop
own=$(home_of viewer)
status=0
"${operator[@]}" HOME="$own" XDG_RUNTIME_DIR="$own/run" QT_QPA_PLATFORM=xcb DISPLAY="$DISPLAY" \
  "$work/prefix/bin/ZyMeshView" --no-gui-errors "$work/missing.stl" >>"$work/suite.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "the viewer ended with status $status on a file it cannot read"
chose_data_folder "$own" || fail "the viewer did not work in the operator's data folder"

snapshot >"$work/after"
diff "$work/before" "$work/after" >&2 || fail "the installed folder changed"
[ -z "$(ls -A "$work/cwd")" ] || fail "the suite wrote into its current folder: $(ls -A "$work/cwd")"
for made in ZyCamNC/crown/Crown.NC config/settings-access.ini Resource/Velmora.ini; do
  [ -f "$data/$made" ] || fail "$made is not in the operator's folder"
done
cmp -s "$data/config/settings-access.ini" "$work/prefix/bin/config/settings-access.ini" ||
  fail "the operator's access codes are not the shipped ones"
[ "$(stat -c %a "$data/config/settings-access.ini")" = 600 ] || fail "the operator's access codes are open to others"
[ "$(stat -c %A "$work/prefix/bin/config/settings-access.ini" | cut -c 5,8)" = rr ] ||
  fail "the shipped access codes cannot be read by every operator"
[ "$(stat -c %a "$data")" = 700 ] || fail "the operator's data folder is open to others (mode $(stat -c %a "$data"))"
outside=$(cd "$home" && find . -mindepth 1 -not -path './.local' -not -path './.local/share' -not -path './.local/share/ZyCNC*' \
  -not -path './run*' | sort)
[ -z "$outside" ] || fail "written outside the operator's data folder: $outside"
echo "ok: resumed at line $((saved - 80)) of $saved"

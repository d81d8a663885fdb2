#!/usr/bin/env bash
# trace-run.sh <wine-run.sh> <prefix> <TracedRun.exe> <work folder>
#
# Runs the traced whole run under strace and checks the order of operations that
# makes each replaced file outlive a power cut: under Wine FlushFileBuffers and
# _commit become fsync on the Linux file and MoveFileExA becomes rename. Every
# rename onto a file the run replaces (the targets the program lists) must come
# after an fsync or fdatasync of the file being renamed, and every target must
# have been renamed onto, so that a run that did nothing cannot pass.
#
# Wine renames in its server process: a running server of the prefix is traced
# by attaching to it; without one, the server the run starts is a child and the
# trace of the run follows it.
set -euo pipefail

wine_run="$1"
prefix="$2"
program="$3"
work="$4"

command -v strace >/dev/null || { echo "strace is missing (Debian package strace)"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
syscalls=trace=fsync,fdatasync,rename,renameat,renameat2
targets="$work/targets.txt"

# The server of a prefix works in a folder named after the prefix's device and
# inode.
server_of_prefix() {
  local suffix pid
  suffix="$(printf '/server-%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")"
  for pid in $(pgrep '^wineserver' || true); do
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in
      *"$suffix") echo "$pid"; return 0 ;;
    esac
  done
  return 0
}

server_trace=""
stop_server_trace() {
  [ -n "$server_trace" ] || return 0
  kill -TERM "$server_trace" 2>/dev/null || true
  wait "$server_trace" 2>/dev/null || true
  server_trace=""
}
trap stop_server_trace EXIT

server="$(server_of_prefix)"
: >"$work/server.log"
if [ -n "$server" ]; then
  strace -q -ttt -T -y -e "$syscalls" -o "$work/server.log" -p "$server" &
  server_trace=$!
  for _ in $(seq 100); do
    grep -q "^TracerPid:[[:space:]]*$server_trace\$" "/proc/$server/status" && break
    sleep 0.1
  done
  grep -q "^TracerPid:[[:space:]]*$server_trace\$" "/proc/$server/status" ||
    { echo "could not attach to the Wine server $server"; exit 1; }
fi

status=0
STOWLARK_TRACE_TARGETS="Z:${targets//\//\\}" \
  strace -f -q -ttt -T -y -e "$syscalls" -o "$work/run.log" "$wine_run" "$program" || status=$?
stop_server_trace
[ "$status" -eq 0 ] || { echo "the traced run failed (exit code $status)"; exit 1; }
[ -s "$targets" ] || { echo "the traced run listed no targets"; exit 1; }

# One event a line, tab-separated: F <end time> <flushed path>, or
# R <start time> <from> <to> for a rename that succeeded.
awk -f "$(dirname "${BASH_SOURCE[0]}")/trace-events.awk" "$work/run.log" "$work/server.log" |
  sort -t $'\t' -k2,2g >"$work/events.tsv"

# Paths as the run names them and as the descriptors show them differ in their
# links (dosdevices/c: against drive_c): compare them resolved.
mapfile -t paths < <({ cut -f3- "$work/events.tsv" | tr '\t' '\n'; cat "$targets"; } | sort -u)
realpath -m -- "${paths[@]}" | paste <(printf '%s\n' "${paths[@]}") - >"$work/resolved.tsv"

awk -F '\t' '
  FILENAME == ARGV[1] { resolved[$1] = $2; next }
  FILENAME == ARGV[2] { expected[resolved[$0]] = 1; next }
  $1 == "F" { flushed[resolved[$3]] = 1; next }
  $1 == "R" {
    from = resolved[$3]; to = resolved[$4]
    if (to in expected) {
      renamed[to]++
      if (!(from in flushed)) {
        print "renamed onto " to " from " from " without a flush of it first"
        unflushed[to] = 1
        failed = 1
      }
    }
    # The flush counts for this rename only: a later file of that name is new.
    delete flushed[from]
  }
  END {
    for (to in expected) {
      if (!(to in renamed)) { print "never renamed onto: " to; failed = 1 }
      else if (!(to in unflushed)) print "flushed, then renamed onto: " to
    }
    exit failed
  }
' "$work/resolved.tsv" "$targets" "$work/events.tsv"

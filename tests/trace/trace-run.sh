#!/usr/bin/env bash
# trace-run.sh <wine-run.sh> <prefix> <TracedRun.exe> <work folder>
#
# Runs the traced whole run under strace and checks the order of operations that
# makes each replaced file outlive a power cut: under Wine FlushFileBuffers and
# _commit become fsync on the Linux file, WriteFile a write or pwrite64 and
# MoveFileExA a rename. Every rename onto a file the run replaces (the targets
# the program lists) must come after an fsync or fdatasync of the file being
# renamed with no write to it in between, the target must not have been deleted
# since it was last written (its old content goes only by the rename), and every
# target must have been renamed onto, so that a run that did nothing cannot pass.
# The journal of temporary files ("stowlark.journal") must hold the record of
# each temporary file on the disk before the file is first written (a write to
# the journal, then its flush, with no write in between), must not be written
# while a temporary file is being copied and flushed (its "released" comes only
# after the rename), and must be written after each temporary file's rename or
# deletion. Each rename of a target aside (to "<target>rename_file...") must
# come after a write to the journal and its flush, with no write in between:
# the record that lets a later start take the aside back as its own. The
# aside's record and that of the copy's temporary file may share one write and
# its flush, made before either step.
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
syscalls=trace=fsync,fdatasync,write,pwrite64,unlink,unlinkat,rename,renameat,renameat2
# The bytes written do not matter, only the file they went to.
trace_options=(-q -ttt -T -y -s 0 -e "$syscalls")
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
  strace "${trace_options[@]}" -o "$work/server.log" -p "$server" &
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
  strace -f "${trace_options[@]}" -o "$work/run.log" "$wine_run" "$program" || status=$?
stop_server_trace
[ "$status" -eq 0 ] || { echo "the traced run failed (exit code $status)"; exit 1; }
[ -s "$targets" ] || { echo "the traced run listed no targets"; exit 1; }

# One event a line, tab-separated (see trace-events.awk): F, W or U <time> <path>
# for a flush, a write and an unlink, R <start time> <from> <to> for a rename.
awk -f "$(dirname "${BASH_SOURCE[0]}")/trace-events.awk" "$work/run.log" "$work/server.log" |
  sort -t $'\t' -k2,2g >"$work/events.tsv"

# Paths as the run names them and as the descriptors show them differ in their
# links (dosdevices/c: against drive_c): compare them resolved.
mapfile -t paths < <({ cut -f3- "$work/events.tsv" | tr '\t' '\n'; cat "$targets"; } | sort -u)
realpath -m -- "${paths[@]}" | paste <(printf '%s\n' "${paths[@]}") - >"$work/resolved.tsv"

awk -F '\t' '
  FILENAME == ARGV[1] { resolved[$1] = $2; next }
  FILENAME == ARGV[2] { expected[resolved[$0]] = 1; next }
  { path = resolved[$3] }
  function base(p) { sub(/.*\//, "", p); return p }
  function is_journal(p) { return base(p) == "stowlark.journal" }
  function is_temporary(p) { return base(p) ~ /^~stowlark[0-9]*\.tmp$/ }
  function is_aside(p) { return base(p) ~ /rename_file[0-9]*$/ }
  # A temporary file that is gone under its name waits for its release.
  function temporary_gone(p) {
    if (p in copying) { delete copying[p]; unreleased[p] = 1 }
  }
  $1 == "F" && is_journal(path) { journal_dirty = 0 }
  $1 == "W" && is_journal(path) {
    journal_dirty = 1
    records++
    for (t in copying) {
      print "the journal was written while " t " was copied, before its rename"
      failed = 1
    }
    for (t in unreleased) delete unreleased[t]
  }
  $1 == "W" && is_temporary(path) && !(path in copying) {
    temporaries++
    copying[path] = 1
    if (journal_dirty || records == 0) {
      print "written before its record in the journal was flushed: " path
      failed = 1
    }
    records = 0
  }
  $1 == "F" { flushed[path] = 1; next }
  # Bytes written after the flush may still be only in the cache.
  $1 == "W" { delete flushed[path]; delete unlinked[path]; next }
  $1 == "U" { temporary_gone(path); delete flushed[path]; unlinked[path] = 1; next }
  $1 == "R" && is_aside(resolved[$4]) {
    asides++
    if (journal_dirty || records == 0) {
      print "moved aside before its record in the journal was flushed: " resolved[$4]
      failed = 1
    }
  }
  $1 == "R" {
    from = path; to = resolved[$4]
    temporary_gone(from)
    if (to in expected) {
      renamed[to]++
      if (!(from in flushed)) {
        print "renamed onto " to " from " from " without a flush of it first"
        faulty[to] = 1
      }
      if (to in unlinked) {
        print "deleted before it was renamed onto: " to
        faulty[to] = 1
      }
    }
    # The flush counts for this rename only: a later file of that name is new.
    delete flushed[from]
    delete unlinked[to]
  }
  END {
    if (temporaries == 0) { print "no temporary file was written"; failed = 1 }
    if (asides == 0) { print "no target was moved aside"; failed = 1 }
    for (t in unreleased) { print "never released in the journal: " t; failed = 1 }
    for (to in expected) {
      if (!(to in renamed)) { print "never renamed onto: " to; failed = 1 }
      else if (to in faulty) failed = 1
      else print "flushed, then renamed onto: " to
    }
    exit failed
  }
' "$work/resolved.tsv" "$targets" "$work/events.tsv"

#!/usr/bin/env bash
# Extracts the same two cabinets with CCabinet::Extract (CabinetBench.exe), with
# Wine's extrac32.exe (same cabinet library) and with the native cabextract, all
# under one Wine server, and prints median wall times and ratios.
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/common.sh"

RUNS="${RUNS:-7}"
BENCH="$WINDOWS_BUILD/bin/CabinetBench.exe"
WORK="${BENCH_WORK:-$WINDOWS_BUILD/bench-cabinet}"
[ -x "$BENCH" ] || { echo "build the windows preset first (CabinetBench.exe missing)" >&2; exit 1; }
command -v cabextract >/dev/null || { echo "cabextract is missing" >&2; exit 1; }

# A server left running for this prefix would refuse the persistent start.
stop_wine
start_wine
trap stop_wine EXIT
mkdir -p "$WORK"
win() { winepath -w "$1" 2>/dev/null; }
fail() { echo "cabinet benchmark: $*" >&2; exit 1; }

# Cabinets of an older build may lack what this one checks: they are made again,
# and so are the references.
if [ ! -f "$WORK/small.members" ] || [ "$BENCH" -nt "$WORK/small.members" ]; then
  log "making the cabinets"
  rm -rf "$WORK"/reference-*
  wine "$BENCH" make "$(win "$WORK")\\" </dev/null || fail "the cabinets could not be made"
fi

now_ms() { date +%s%N | awk '{ printf "%.1f", $1 / 1000000 }'; }

# What every extractor must produce: cabextract's output, made once.
reference_of() {
  local cab="$1" ref="$WORK/reference-${1%.cab}"
  if [ ! -d "$ref" ]; then
    mkdir -p "$ref.tmp"
    cabextract -q -d "$ref.tmp" "$WORK/$cab" >/dev/null || fail "cabextract failed on $cab"
    mv "$ref.tmp" "$ref"
  fi
  [ -n "$(ls -A "$ref")" ] || fail "the reference of $cab is empty"
  echo "$ref"
}

# Every file below a folder with its modification time and its mode, which holds
# the read-only attribute.
times_and_modes() { (cd "$1" && find . -type f -printf '%P %T@ %m\n' | sort); }

# Our extractor restores each member's time and attributes: against cabextract's
# times and modes, and against the cabinet's listing for hidden and system, which
# a Unix file cannot show. Wine's extrac32.exe restores neither (its files carry
# the time of the extraction), so only its content is compared.
check_metadata() {
  local cab="$1" ref="$2" dest="$3"
  diff <(times_and_modes "$dest") <(times_and_modes "$ref") >&2 ||
    fail "ours set the times or the read-only attribute of $cab otherwise than cabextract"
  wine "$BENCH" check "$(win "$WORK/${cab%.cab}.members")" "$(win "$dest")\\" </dev/null >&2 ||
    fail "ours set the hidden or system attribute of $cab otherwise than the cabinet holds"
}

# Wall time of one run in ms, with a fresh destination. A run counts only when
# the tool succeeded and left exactly the reference's files; ours must also have
# given them their times and attributes.
time_run() {
  local tool="$1" cab="$2" ref="$3" dest="$WORK/out-$tool"
  rm -rf "$dest" && mkdir -p "$dest"
  local start end status=0
  start=$(now_ms)
  case "$tool" in
    ours) wine "$BENCH" extract "$(win "$WORK/$cab")" "$(win "$dest")\\" </dev/null >/dev/null || status=$? ;;
    extrac32) wine extrac32.exe /Y /E /L "$(win "$dest")" "$(win "$WORK/$cab")" </dev/null >/dev/null 2>&1 || status=$? ;;
    cabextract) cabextract -q -d "$dest" "$WORK/$cab" >/dev/null || status=$? ;;
  esac
  end=$(now_ms)
  [ "$status" -eq 0 ] || fail "$tool failed on $cab (exit code $status)"
  diff -r "$dest" "$ref" >/dev/null || fail "$tool extracted $cab differently from cabextract"
  [ "$tool" != ours ] || check_metadata "$cab" "$ref" "$dest"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fastest() { sort -g | head -1; }

printf '%-16s %10s %12s %14s %10s %10s\n' cabinet ours_ms extrac32_ms cabextract_ms ours/ex32 ours/cabx
for cab in large.cab small.cab; do
  ref=$(reference_of "$cab")
  declare -A times=()
  for tool in ours extrac32 cabextract; do
    times[$tool]=""
  done
  # Interleaved so that a slow moment of the machine hits every tool alike.
  for _ in $(seq "$RUNS"); do
    for tool in ours extrac32 cabextract; do
      elapsed=$(time_run "$tool" "$cab" "$ref") || exit 1
      times[$tool]+="$elapsed "
    done
  done
  # The median, and the fastest run, which a busy machine disturbs least.
  for statistic in median fastest; do
    ours=$(echo "${times[ours]}" | tr ' ' '\n' | grep . | $statistic)
    ex32=$(echo "${times[extrac32]}" | tr ' ' '\n' | grep . | $statistic)
    cabx=$(echo "${times[cabextract]}" | tr ' ' '\n' | grep . | $statistic)
    awk -v c="$cab ($statistic)" -v o="$ours" -v e="$ex32" -v x="$cabx" \
      'BEGIN { printf "%-16s %10.1f %12.1f %14.1f %10.2f %10.2f\n", c, o, e, x, o / e, o / x }'
  done
  unset times
done

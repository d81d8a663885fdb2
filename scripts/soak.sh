#!/usr/bin/env bash
# Runs generated whole runs on new seeds until SECONDS have passed, and prints
# every seed whose run differs from the oracle. A failing seed is reproduced
# from its number alone:
#   STOWLARK_SEED=<seed> build/windows/wine-run.sh build/windows/bin/generated_tests.exe
# The code page is the one of the locale Wine runs in (see tests/generated/README.md).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds="${1:?usage: scripts/soak.sh SECONDS}"
ensure_packages
log "building windows preset"
build_preset windows
start_wine
trap stop_wine EXIT

logs="$WINDOWS_BUILD/soak"
mkdir -p "$logs"
end=$(( $(date +%s) + seconds ))
runs=0
failing=()
while [ "$(date +%s)" -lt "$end" ]; do
  seed=$(od -An -N8 -tu8 /dev/urandom | tr -d ' ')
  runs=$((runs + 1))
  if ! STOWLARK_SEED="$seed" "$WINDOWS_BUILD/wine-run.sh" "$WINDOWS_BUILD/bin/generated_tests.exe" \
       >"$logs/$seed.log" 2>&1 </dev/null; then
    failing+=("$seed")
    echo "failing seed $seed (output in $logs/$seed.log)"
  else
    rm -f "$logs/$seed.log"
  fi
done
log "$runs seeds in $seconds s, ${#failing[@]} failing"
for seed in "${failing[@]}"; do
  echo "failing seed $seed"
done
[ ${#failing[@]} -eq 0 ]

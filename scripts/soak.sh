#!/usr/bin/env bash
# Runs generated whole runs (tests/generated) on new seeds until SECONDS have
# passed, and prints every seed whose run differs from the oracle. The runs go
# where scripts/test.sh runs the Windows tests (as its unprivileged user), under
# the ANSI code page STOWLARK_CODE_PAGE (1252, 936 or 950; 1252 when unset).
# The seeds take turns in four modes (STOWLARK_MODE): a plain run, "killed"
# (the seed decides whether and when its run is killed, and its rerun is
# checked), "fault-drive" (the install folder on the nearly full fault drive)
# and "config-fault-drive" (the configuration folder on it).
# A failing seed is reproduced from its number alone, see tests/generated/README.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The loop itself, in the build that the tests use.
soak_here() {
  local seconds="$1" code_page="$2"
  export STOWLARK_CODE_PAGE="$code_page"
  start_prefix "$code_page"
  trap 'in_prefix "$STOWLARK_CODE_PAGE" wineserver -k >/dev/null 2>&1 || true' EXIT
  local logs="$WINDOWS_BUILD/soak"
  mkdir -p "$logs"
  local end=$(($(date +%s) + seconds)) runs=0 seed
  local failing=()
  while [ "$(date +%s)" -lt "$end" ]; do
    seed=$(od -An -N8 -tu8 /dev/urandom | tr -d ' ')
    runs=$((runs + 1))
    modes=("" killed fault-drive config-fault-drive)
    mode="${modes[$((runs % 4))]}"
    if STOWLARK_MODE="$mode" STOWLARK_SEED="$seed" "$WINDOWS_BUILD/wine-run.sh" "$WINDOWS_BUILD/bin/generated_tests.exe" \
      >"$logs/$seed.log" 2>&1 </dev/null; then
      rm -f "$logs/$seed.log"
    else
      failing+=("$seed (STOWLARK_MODE=$mode)")
      echo "failing seed $seed, STOWLARK_MODE=$mode (output in $logs/$seed.log)"
    fi
  done
  log "$runs seeds in $seconds s under code page $code_page, ${#failing[@]} failing"
  for seed in "${failing[@]}"; do
    echo "failing seed $seed"
  done
  [ ${#failing[@]} -eq 0 ]
}

if [ "${1:-}" = --here ]; then
  soak_here "$2" "$3"
  exit
fi

seconds="${1:?usage: scripts/soak.sh SECONDS}"
code_page="${STOWLARK_CODE_PAGE:-1252}"
ensure_packages
log "building windows preset"
build_windows_for_tests
mount_fault_drive_for_tests
if tests_in_place; then
  soak_here "$seconds" "$code_page"
else
  stage="$(test_stage)"
  as_test_user STOWLARK_WINDOWS_BUILD="$stage/build/windows" \
    bash "$stage/src/scripts/soak.sh" --here "$seconds" "$code_page"
fi

#!/usr/bin/env bash
# Builds both presets and runs every test: the portable INI library natively with
# sanitizers (and its fuzz target for a bounded time), the Windows program and its
# tests under Wine, as an unprivileged user (see scripts/common.sh). Exits non-zero
# when anything fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages
log "building host preset"
build_preset host
log "building windows preset"
build_windows_for_tests

status=0
check_reproducible_build || {
  echo "the rebuild comparison failed (above)" >&2
  status=1
}
log "host tests"
run_ctest host || status=1

log "fuzzing the INI round trip"
if [ -x "$ROOT/scripts/fuzz.sh" ]; then
  "$ROOT/scripts/fuzz.sh" || status=1
else
  echo "scripts/fuzz.sh is missing or not executable" >&2
  status=1
fi

log "windows tests (under Wine)"
mount_fault_drive_for_tests || status=1
run_windows_tests || status=1
exit $status

#!/usr/bin/env bash
# For work on one part: builds the Windows preset where its tests run (as the
# test user, like scripts/test.sh) and runs only the Windows tests whose names
# match a regular expression, with any further ctest options.
#   scripts/test-some.sh 'CopyIntoPlace|Journal' [--repeat until-fail:3]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ $# -lt 1 ]; then
  echo "usage: scripts/test-some.sh REGEX [CTEST-OPTION...]" >&2
  exit 2
fi

ensure_packages
build_windows_for_tests
mount_fault_drive_for_tests

run_matching='set -euo pipefail
source "$1/scripts/common.sh"
shift
trap stop_wine EXIT
start_wine
ctest --test-dir "$WINDOWS_BUILD" --output-on-failure --no-tests=error \
  --parallel "$(nproc)" -R "$@"'

if tests_in_place; then
  bash -c "$run_matching" _ "$ROOT" "$@"
else
  stage="$(test_stage)"
  as_test_user STOWLARK_WINDOWS_BUILD="$stage/build/windows" \
    bash -c "$run_matching" _ "$stage/src" "$@"
fi

#!/usr/bin/env bash
# Builds the cross build and runs the whole-run benchmark under a warm Wine
# server in the build tree's prefix. It uses the prefix's application-data
# folders: do not run it while the tests run. "packages" or "dictionary" runs
# only that part of it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

ensure_packages
build_preset windows
start_wine
trap stop_wine EXIT
"$WINDOWS_BUILD/wine-run.sh" "$WINDOWS_BUILD/bin/stowlark_run_benchmark.exe" "$@"

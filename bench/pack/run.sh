#!/usr/bin/env bash
# Builds the cross build and times StowlarkPack.exe against Wine's cabarc.exe
# under a warm Wine server in the build tree's prefix; see README.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

ensure_packages
build_preset windows
start_wine
trap stop_wine EXIT
"$WINDOWS_BUILD/wine-run.sh" "$WINDOWS_BUILD/bin/PackBench.exe"

#!/usr/bin/env bash
# Builds the release configuration and writes dist/Stowlark-<version>.zip: the
# programs, README.md and SHA256SUMS, in a folder Stowlark-<version>. With
# STOWLARK_SIGN_CERT and STOWLARK_SIGN_KEY set, the programs are Authenticode-
# signed first (see "Releasing" in the README). Unsigned, the archive is the
# same bytes on every run of the same commit.
#
# STOWLARK_RELEASE_BUILD chooses the build tree (build/release by default),
# STOWLARK_DIST the output folder (dist by default).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cd "$ROOT"
release_build="${STOWLARK_RELEASE_BUILD:-$ROOT/build/release}"
dist="${STOWLARK_DIST:-$ROOT/dist}"

signing=0
if [ -n "${STOWLARK_SIGN_CERT:-}" ] || [ -n "${STOWLARK_SIGN_KEY:-}" ]; then
  if [ -z "${STOWLARK_SIGN_CERT:-}" ] || [ -z "${STOWLARK_SIGN_KEY:-}" ]; then
    echo "signing needs both STOWLARK_SIGN_CERT and STOWLARK_SIGN_KEY" >&2
    exit 2
  fi
  signing=1
elif [ -n "${STOWLARK_TIMESTAMP_URL:-}" ]; then
  echo "STOWLARK_TIMESTAMP_URL is set but nothing is signed" >&2
  exit 2
fi

ensure_packages
log "building the release configuration in $release_build"
cmake --preset windows -B "$release_build" >/dev/null
# shellcheck source=/dev/null
source "$release_build/release-info.sh"
cmake --build "$release_build" --target "${STOWLARK_PROGRAM_TARGETS[@]}" --parallel "$(nproc)" \
  >/dev/null

stage="$(mktemp -d "${TMPDIR:-/tmp}/stowlark-release.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
name="Stowlark-$STOWLARK_VERSION"
folder="$stage/$name"
mkdir "$folder"
for program in "${STOWLARK_PROGRAM_FILES[@]}"; do
  if [ $signing -eq 1 ]; then
    log "signing $(basename "$program")"
    "$ROOT/scripts/sign-program.sh" "$program" "$folder/$(basename "$program")"
  else
    cp "$program" "$folder/"
  fi
done
cp "$ROOT/README.md" "$folder/"
export LC_ALL=C
(cd "$folder" && sha256sum -- * >SHA256SUMS)

# Fixed entry times and order make the archive depend on its files alone: the
# time of the commit built, when there is one.
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null || echo 315532800)}"
touch -d "@$epoch" "$folder" "$folder"/*
mkdir -p "$dist"
dist="$(cd "$dist" && pwd)"
archive="$dist/$name.zip"
rm -f "$archive"
(cd "$stage" && find "$name" -type f | sort | TZ=UTC zip -q -X -D "$archive.part" -@)
mv "$archive.part" "$archive"
if [ $signing -eq 1 ]; then state=signed; else state=unsigned; fi
log "wrote $archive ($state)"
sed 's/^/   /' "$folder/SHA256SUMS"

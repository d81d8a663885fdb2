#!/usr/bin/env bash
# Builds the release configuration and writes dist/Stowlark-<version>.zip: the
# programs, README.md and SHA256SUMS, in a folder Stowlark-<version>. With
# STOWLARK_SIGN_CERT and STOWLARK_SIGN_KEY set, the programs are Authenticode-
# signed first (see "Releasing" in the README); without them the release is
# made only with --unsigned, which it warns of. Unsigned, the archive is the
# same bytes on every run of the same commit. The archive's own SHA-256 is
# written beside it (<archive>.sha256, for sha256sum -c). An earlier archive
# of the same name and its checksum stay until the new ones replace them at
# the end: a run that fails at any step leaves them as they were, and no part
# of the new archive.
#
# STOWLARK_RELEASE_BUILD chooses the build tree (build/release by default),
# STOWLARK_DIST the output folder (dist by default), STOWLARK_UPDATE_SERIAL_FLOOR
# the update serial at or below which the signed updater refuses every update
# (0 by default; give the serial of the newest update published).
set -euo pipefail

usage="usage: $0 [--unsigned]  (writes dist/Stowlark-<version>.zip, signed with STOWLARK_SIGN_CERT
and STOWLARK_SIGN_KEY, or unsigned when asked with --unsigned; see \"Releasing\" in README.md)"
if [ $# -eq 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  echo "$usage"
  exit 0
fi
unsigned=0
if [ $# -eq 1 ] && [ "$1" = --unsigned ]; then
  unsigned=1
elif [ $# -ne 0 ]; then
  echo "$usage" >&2
  exit 2
fi
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cd "$ROOT"
release_build="${STOWLARK_RELEASE_BUILD:-$ROOT/build/release}"
dist="${STOWLARK_DIST:-$ROOT/dist}"

# The version is known before anything is built, so that a part of an
# earlier run's archive goes before any step can fail.
version="$(sed -n 's/^project(Stowlark VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
mkdir -p "$dist"
dist="$(cd "$dist" && pwd)"
archive="$dist/Stowlark-$version.zip"
rm -f "$archive.part" "$archive.sha256.part"

# Reads the key as the signing tool will, so that a wrong passphrase gives one
# line rather than the tool's own output; the passphrase goes through a pipe.
check_signing_key() {
  local form
  for form in PEM DER; do
    if openssl pkey -inform "$form" -in "$STOWLARK_SIGN_KEY" -noout -passin fd:3 \
      3< <(printf '%s' "${STOWLARK_SIGN_KEY_PASS:-}") >/dev/null 2>&1; then
      return 0
    fi
  done
  echo "cannot read the signing key $STOWLARK_SIGN_KEY: wrong passphrase" \
    "(STOWLARK_SIGN_KEY_PASS), or no private key" >&2
  exit 1
}

signing=0
if [ -n "${STOWLARK_SIGN_CERT:-}" ] || [ -n "${STOWLARK_SIGN_KEY:-}" ]; then
  if [ -z "${STOWLARK_SIGN_CERT:-}" ] || [ -z "${STOWLARK_SIGN_KEY:-}" ]; then
    echo "signing needs both STOWLARK_SIGN_CERT and STOWLARK_SIGN_KEY" >&2
    exit 2
  fi
  signing=1
  check_signing_key
  if [ -z "${STOWLARK_TIMESTAMP_URL:-}" ]; then
    echo "warning: signing without a time stamp (STOWLARK_TIMESTAMP_URL): Windows stops" \
      "accepting the signatures once the certificate expires" >&2
  fi
elif [ -n "${STOWLARK_TIMESTAMP_URL:-}" ]; then
  echo "STOWLARK_TIMESTAMP_URL is set but nothing is signed" >&2
  exit 2
fi
# An unsigned updater admits whatever a mirror sends, programs included: such a
# release is made only when asked for by name, and says what it is.
if [ $signing -eq 1 ] && [ $unsigned -eq 1 ]; then
  echo "--unsigned is given but STOWLARK_SIGN_CERT and STOWLARK_SIGN_KEY are set" >&2
  exit 2
fi
if [ $signing -eq 0 ] && [ $unsigned -eq 0 ]; then
  echo "nothing to sign with: set STOWLARK_SIGN_CERT and STOWLARK_SIGN_KEY, or give --unsigned" \
    "for a development release whose updater checks no signature" >&2
  exit 2
fi
if [ $unsigned -eq 1 ]; then
  echo "warning: an unsigned release: its updater checks no signature and applies and runs" \
    "whatever update it is given" >&2
fi

ensure_packages
log "building the release configuration in $release_build"
cmake --preset windows -B "$release_build" \
  -DSTOWLARK_UPDATE_SERIAL_FLOOR="${STOWLARK_UPDATE_SERIAL_FLOOR:-0}" >/dev/null
# shellcheck source=/dev/null
source "$release_build/release-info.sh"
if [ "$STOWLARK_VERSION" != "$version" ]; then
  echo "the build's version $STOWLARK_VERSION is not the project's $version" >&2
  exit 1
fi
cmake --build "$release_build" --target "${STOWLARK_PROGRAM_TARGETS[@]}" --parallel "$(nproc)" \
  >/dev/null

stage="$(mktemp -d "${TMPDIR:-/tmp}/stowlark-release.XXXXXX")"
trap 'rm -rf "$stage"; rm -f "$archive.part" "$archive.sha256.part"' EXIT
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
(cd "$stage" && find "$name" -type f | sort | TZ=UTC zip -q -X -D "$archive.part" -@)
digest="$(sha256sum <"$archive.part")"
printf '%s  %s\n' "${digest%% *}" "$name.zip" >"$archive.sha256.part"
# An old checksum beside the new archive would pass for a wrong one: it goes
# first, so that a stop in between leaves an archive without any checksum.
rm -f "$archive.sha256"
mv "$archive.part" "$archive"
mv "$archive.sha256.part" "$archive.sha256"
if [ $signing -eq 1 ]; then state=signed; else state=unsigned; fi
log "wrote $archive ($state)"
sed 's/^/   /' "$folder/SHA256SUMS"

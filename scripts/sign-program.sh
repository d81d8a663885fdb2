#!/usr/bin/env bash
# Authenticode-signs one program with a SHA-256 digest:
#   scripts/sign-program.sh UNSIGNED.exe SIGNED.exe
# SIGNED may be UNSIGNED itself: the program is then signed in place. The
# certificate and key come from the environment (see "Releasing" in the
# README): STOWLARK_SIGN_CERT and STOWLARK_SIGN_KEY (files), optionally
# STOWLARK_SIGN_KEY_PASS (the key's passphrase) and STOWLARK_TIMESTAMP_URL (an
# RFC 3161 time-stamp server; without it the signature carries no time stamp).
# The passphrase reaches the signing tool through a pipe, never through its
# command line or a file. The signed program is written beside SIGNED and
# renamed over it only once signing succeeded: a failure leaves SIGNED as it
# was.
set -euo pipefail

usage() {
  echo "usage: $0 UNSIGNED SIGNED  (SIGNED may be UNSIGNED: signs in place)"
}
if [ $# -eq 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi
if [ $# -ne 2 ]; then
  usage >&2
  exit 2
fi
: "${STOWLARK_SIGN_CERT:?names the code-signing certificate}"
: "${STOWLARK_SIGN_KEY:?names the private key of the certificate}"

unsigned="$1"
signed="$2"
if [ ! -f "$unsigned" ]; then
  echo "no program: $unsigned" >&2
  exit 2
fi
name="$(basename "${unsigned%.*}")"
args=(sign -h sha256 -n "$name" -certs "$STOWLARK_SIGN_CERT" -key "$STOWLARK_SIGN_KEY")
if [ -n "${STOWLARK_SIGN_KEY_PASS:-}" ]; then
  args+=(-readpass /dev/fd/3)
fi
if [ -n "${STOWLARK_TIMESTAMP_URL:-}" ]; then
  args+=(-ts "$STOWLARK_TIMESTAMP_URL")
fi
# Beside SIGNED, so that the final rename stays on its file system.
work="$(mktemp -d "$(dirname "$signed")/.sign-program.XXXXXX")"
trap 'rm -rf "$work"' EXIT
if ! osslsigncode "${args[@]}" -in "$unsigned" -out "$work/signed" \
  3< <(printf '%s' "${STOWLARK_SIGN_KEY_PASS:-}") >/dev/null; then
  echo "signing $unsigned failed; $signed is left as it was" >&2
  exit 1
fi
mv -f "$work/signed" "$signed"

#!/usr/bin/env bash
# Authenticode-signs one program with a SHA-256 digest:
#   scripts/sign-program.sh UNSIGNED.exe SIGNED.exe
# The certificate and key come from the environment (see "Releasing" in the
# README): STOWLARK_SIGN_CERT and STOWLARK_SIGN_KEY (files), optionally
# STOWLARK_SIGN_KEY_PASS (the key's passphrase) and STOWLARK_TIMESTAMP_URL (an
# RFC 3161 time-stamp server; without it the signature carries no time stamp).
# The passphrase reaches the signing tool through a pipe, never through its
# command line or a file.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 UNSIGNED SIGNED" >&2
  exit 2
fi
: "${STOWLARK_SIGN_CERT:?names the code-signing certificate}"
: "${STOWLARK_SIGN_KEY:?names the private key of the certificate}"

unsigned="$1"
signed="$2"
name="$(basename "${unsigned%.*}")"
args=(sign -h sha256 -n "$name" -certs "$STOWLARK_SIGN_CERT" -key "$STOWLARK_SIGN_KEY")
if [ -n "${STOWLARK_SIGN_KEY_PASS:-}" ]; then
  args+=(-readpass /dev/fd/3)
fi
if [ -n "${STOWLARK_TIMESTAMP_URL:-}" ]; then
  args+=(-ts "$STOWLARK_TIMESTAMP_URL")
fi
rm -f "$signed"
if ! osslsigncode "${args[@]}" -in "$unsigned" -out "$signed" \
  3< <(printf '%s' "${STOWLARK_SIGN_KEY_PASS:-}") >/dev/null; then
  rm -f "$signed"
  echo "signing $unsigned failed" >&2
  exit 1
fi

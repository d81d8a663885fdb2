#!/usr/bin/env bash
# Signs an update's manifest for a signed updater:
#   scripts/sign-update.sh FOLDER
# writes FOLDER/updatef.conf.sig, a detached CMS signature (DER, SHA-256, with
# signed attributes) over the exact bytes of FOLDER/updatef.conf, with the
# certificate and key that sign the programs: STOWLARK_SIGN_CERT and
# STOWLARK_SIGN_KEY (files), optionally STOWLARK_SIGN_KEY_PASS (the key's
# passphrase). The passphrase reaches the signing tool through a pipe, never
# through its command line or a file. Sign last: any change to the manifest
# after signing makes a signed updater refuse the whole update. The signature
# is written beside its place and renamed into it only once signing
# succeeded: a failure leaves an earlier signature as it was.
set -euo pipefail

if [ $# -eq 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  echo "usage: $0 FOLDER  (signs FOLDER/updatef.conf into FOLDER/updatef.conf.sig)"
  exit 0
fi
if [ $# -ne 1 ]; then
  echo "usage: $0 FOLDER" >&2
  exit 2
fi
: "${STOWLARK_SIGN_CERT:?names the code-signing certificate}"
: "${STOWLARK_SIGN_KEY:?names the private key of the certificate}"

manifest="$1/updatef.conf"
signature="$manifest.sig"
if [ ! -f "$manifest" ]; then
  echo "no manifest: $manifest" >&2
  exit 2
fi
# A signed updater refuses an update without a serial above the last one it
# applied: signing one without a serial would give an update none accepts.
if ! tr -d '\r' <"$manifest" | awk '
    /^\[/ { section = tolower($0); next }
    section == "[update]" && /^serial=[0-9]+$/ { found = 1 }
    END { exit found ? 0 : 1 }'; then
  echo "$manifest has no [update] section with a serial" >&2
  exit 2
fi
args=(cms -sign -binary -outform DER -md sha256 -signer "$STOWLARK_SIGN_CERT"
  -inkey "$STOWLARK_SIGN_KEY" -in "$manifest" -out "$signature.part")
if [ -n "${STOWLARK_SIGN_KEY_PASS:-}" ]; then
  args+=(-passin fd:3)
fi
rm -f "$signature.part"
if ! openssl "${args[@]}" 3< <(printf '%s' "${STOWLARK_SIGN_KEY_PASS:-}"); then
  rm -f "$signature.part"
  echo "signing $manifest failed; $signature is left as it was" >&2
  exit 1
fi
mv "$signature.part" "$signature"

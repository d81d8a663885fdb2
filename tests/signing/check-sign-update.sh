#!/usr/bin/env bash
# The publisher's signing step for manifests, scripts/sign-update.sh, on a
# throwaway key with a passphrase:
#   check-sign-update.sh SCRIPT
# It must write a signature that verifies over the manifest's exact bytes,
# with SHA-256 and signed attributes; never pass the passphrase on a command
# line; and leave no signature when it refuses or fails.
set -euo pipefail

script="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/stowlark-sign-update.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../support/signing-check.sh"
throwaway_key "$work/key.pem" "$work/cert.pem"

# Every command line that the step gives the signing tool is recorded.
mkdir "$work/shim"
real="$(command -v openssl)"
cat >"$work/shim/openssl" <<SHIM
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$work/command-lines"
exec "$real" "\$@"
SHIM
chmod +x "$work/shim/openssl"

sign() {
  PATH="$work/shim:$PATH" STOWLARK_SIGN_CERT="$work/cert.pem" STOWLARK_SIGN_KEY="$work/key.pem" \
    STOWLARK_SIGN_KEY_PASS="$1" bash "$script" "$2" >/dev/null 2>&1
}

mkdir "$work/good"
printf '[update]\r\nserial=202612210415\r\n[readme]\r\nversion=readme-2\r\ntype=0\r\n' \
  >"$work/good/updatef.conf"
if ! sign "$passphrase" "$work/good"; then
  fail "signing a sound manifest"
elif ! openssl cms -verify -binary -inform DER -in "$work/good/updatef.conf.sig" \
  -content "$work/good/updatef.conf" -CAfile "$work/cert.pem" -purpose any >/dev/null 2>&1; then
  fail "the signature does not verify over the manifest"
else
  printed="$(openssl cms -cmsout -print -inform DER -in "$work/good/updatef.conf.sig")"
  grep -q "messageDigest" <<<"$printed" || fail "the signature has no signed attributes"
  grep -q "algorithm: sha256 (2.16.840.1.101.3.4.2.1)" <<<"$printed" ||
    fail "the digest is not SHA-256"
  printf ' ' >>"$work/good/updatef.conf"
  if openssl cms -verify -binary -inform DER -in "$work/good/updatef.conf.sig" \
    -content "$work/good/updatef.conf" -CAfile "$work/cert.pem" -purpose any >/dev/null 2>&1; then
    fail "the signature also verifies over a changed manifest"
  fi
fi

# Refused or failed: no signature, and no part of one.
mkdir "$work/noserial" "$work/badpass"
printf '[readme]\r\nversion=readme-2\r\n' >"$work/noserial/updatef.conf"
cp "$work/good/updatef.conf" "$work/badpass/"
for case in "noserial:$passphrase" "badpass:wrong-$passphrase"; do
  folder="$work/${case%%:*}"
  if sign "${case#*:}" "$folder"; then
    fail "${case%%:*}: the step succeeded"
  fi
  leftovers="$(find "$folder" -name 'updatef.conf.sig*')"
  [ -z "$leftovers" ] || fail "${case%%:*}: left $leftovers"
done

[ -s "$work/command-lines" ] || fail "the signing tool was never run through the shim"
if grep -qF -- "$passphrase" "$work/command-lines"; then
  fail "the passphrase was on a command line"
fi
[ $status -eq 0 ] && echo "sign-update checks passed"
exit $status

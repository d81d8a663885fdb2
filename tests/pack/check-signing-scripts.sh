#!/usr/bin/env bash
# The publisher's signing steps on a throwaway key with a passphrase:
#   check-signing-scripts.sh SCRIPTS-FOLDER PROGRAM.exe
# --help prints the usage and does nothing else; a program is signed in place;
# and a failed signing (a wrong passphrase) leaves the earlier output, a
# signed program or a manifest's signature, byte for byte as it was.
set -euo pipefail

scripts="$1"
program="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/stowlark-signing-scripts.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../support/signing-check.sh"
throwaway_key "$work/key.pem" "$work/cert.pem" -addext extendedKeyUsage=codeSigning

# run PASSPHRASE SCRIPT ARGUMENTS...: the step with the throwaway key.
run() {
  local pass="$1"
  shift
  STOWLARK_SIGN_CERT="$work/cert.pem" STOWLARK_SIGN_KEY="$work/key.pem" \
    STOWLARK_SIGN_KEY_PASS="$pass" bash "$@" >"$work/step.log" 2>&1
}

verifies() {
  osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >/dev/null 2>&1
}

for script in sign-program.sh sign-update.sh; do
  mkdir "$work/help"
  if ! printed="$(cd "$work/help" && env -u STOWLARK_SIGN_CERT bash "$scripts/$script" --help)"; then
    fail "$script --help did not exit with 0"
  fi
  [[ "$printed" == usage:* ]] || fail "$script --help printed: $printed"
  [ -z "$(ls -A "$work/help")" ] || fail "$script --help left $(ls -A "$work/help")"
  rm -rf "$work/help"
done

# In place: the program is the signed one afterwards.
cp "$program" "$work/inplace.exe"
if ! run "$passphrase" "$scripts/sign-program.sh" "$work/inplace.exe" "$work/inplace.exe"; then
  fail "signing in place: $(cat "$work/step.log")"
elif ! verifies "$work/inplace.exe"; then
  fail "the program signed in place does not verify"
fi
[ "$(ls -A "$work" | grep -c '^\.sign')" -eq 0 ] || fail "signing in place left its work folder"

# A wrong passphrase, in place and onto an earlier signed program: both stay.
cp "$work/inplace.exe" "$work/earlier.exe"
cp "$program" "$work/unsigned.exe"
for target in unsigned.exe earlier.exe; do
  cp "$work/$target" "$work/$target.before"
  if run "wrong-$passphrase" "$scripts/sign-program.sh" "$work/unsigned.exe" "$work/$target"; then
    fail "$target: signing with a wrong passphrase succeeded"
  fi
  cmp -s "$work/$target.before" "$work/$target" || fail "$target: a failed signing changed it"
done
[ "$(ls -A "$work" | grep -c '^\.sign')" -eq 0 ] || fail "a failed signing left its work folder"

# A manifest's earlier signature stays when signing it again fails.
mkdir "$work/update"
printf '[update]\r\nserial=20261221041500\r\n' >"$work/update/updatef.conf"
if ! run "$passphrase" "$scripts/sign-update.sh" "$work/update"; then
  fail "signing a manifest: $(cat "$work/step.log")"
else
  cp "$work/update/updatef.conf.sig" "$work/signature.before"
  if run "wrong-$passphrase" "$scripts/sign-update.sh" "$work/update"; then
    fail "signing a manifest with a wrong passphrase succeeded"
  fi
  cmp -s "$work/signature.before" "$work/update/updatef.conf.sig" ||
    fail "a failed signing changed the earlier signature"
  [ ! -e "$work/update/updatef.conf.sig.part" ] || fail "a failed signing left its part"
fi

[ $status -eq 0 ] && echo "signing script checks passed"
exit $status

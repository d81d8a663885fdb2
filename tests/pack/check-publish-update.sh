#!/usr/bin/env bash
# The one step for a signed update, scripts/publish-update.sh, with a throwaway
# certificate and the packer run through the build's Wine wrapper:
#   check-publish-update.sh SCRIPTS-FOLDER "EMULATOR PACKER.exe" PROGRAM.exe
# It leaves either a whole update that a signed updater of that certificate
# accepts, or nothing at OUTFOLDER and no work folder.
set -euo pipefail

scripts="$1"
export STOWLARK_PACK="$2"
program="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/stowlark-publish.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
source "$(dirname "${BASH_SOURCE[0]}")/../support/signing-check.sh"
throwaway_key key.pem cert.pem -addext extendedKeyUsage=codeSigning
export STOWLARK_SIGN_CERT=cert.pem STOWLARK_SIGN_KEY=key.pem STOWLARK_SIGN_KEY_PASS="$passphrase"

mkdir sources
printf 'the new read-me\r\n' >sources/readme.txt
cp "$program" sources/setup.exe
cp "$program" sources/unsigned.exe
printf '[readme]\nfile=readme.txt\ntype=0\n[setup]\nfile=setup.exe\ntype=3\n' >sources/list.ini
printf '[readme]\nfile=readme.txt\ntype=0\n[setup]\nfile=unsigned.exe\ntype=3\n' \
  >sources/unsigned.ini

nothing_left() {
  [ ! -e "$1" ] || fail "$2: $1 was left"
  [ -z "$(find . -maxdepth 1 -name '.publish-update.*')" ] || fail "$2: a work folder was left"
}

printed="$(bash "$scripts/publish-update.sh" --help)" || fail "--help did not exit with 0"
[[ "$printed" == usage:* ]] || fail "--help printed: $printed"
nothing_left out "--help"

if ! bash "$scripts/publish-update.sh" --sign sources/setup.exe --serial 20270101000000 \
  sources/list.ini out >publish.log 2>&1; then
  fail "publishing a sound update: $(cat publish.log)"
else
  [ -s out/updatef.conf ] && [ -s out/updatef.conf.sig ] || fail "no signed manifest in out"
  $STOWLARK_PACK check --certificate cert.pem out >check.log 2>&1 ||
    fail "the published update fails its check: $(cat check.log)"
  grep -q "^signed by the updater's publisher" check.log || fail "not signed: $(cat check.log)"
  nothing_left out2 "a sound update"
fi

if bash "$scripts/publish-update.sh" sources/unsigned.ini unsignedout >unsigned.log 2>&1; then
  fail "an update with an unsigned program was published"
fi
nothing_left unsignedout "an unsigned program"

if STOWLARK_SIGN_KEY_PASS="wrong-$passphrase" bash "$scripts/publish-update.sh" \
  sources/list.ini wrongpass >wrongpass.log 2>&1; then
  fail "an update was published with a wrong passphrase"
fi
nothing_left wrongpass "a wrong passphrase"

[ $status -eq 0 ] && echo "publish-update checks passed"
exit $status

#!/usr/bin/env bash
# Signs copies of the built programs with throwaway certificates, for the tests
# of signed images and of the updater's check of program packages:
#   make-signed-programs.sh BIN
# writes below BIN/signed/:
#   publisher/  the release programs, RecordingProgram.exe,
#               SignatureHoldProbe.exe, ManifestSwapProbe.exe and
#               StowlarkFloor.exe (the updater with a serial floor of 500),
#               signed by the
#               test publisher's certificate (publisher.pem)
#   other/      RecordingProgram.exe signed by another publisher's certificate
#   changed/    publisher/RecordingProgram.exe with one byte changed after
#               signing, and publisher/Stowlark.exe likewise
#   keys/       the throwaway certificates and keys (publisher.*, other.*; the
#               publisher's certificate in DER form too) and
#               a copy of scripts/sign-update.sh, for the tests that sign
#               updates as the publisher or as another
set -euo pipefail

bin="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$bin/signed"
keys="$(mktemp -d "${TMPDIR:-/tmp}/stowlark-test-keys.XXXXXX")"
trap 'rm -rf "$keys"' EXIT
rm -rf "$out"
mkdir -p "$out/publisher" "$out/other" "$out/changed"

new_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 7 -subj "/CN=$2" \
    -addext extendedKeyUsage=codeSigning -keyout "$keys/$1.key" -out "$keys/$1.pem" \
    2>/dev/null
}

sign_with() {
  STOWLARK_SIGN_CERT="$keys/$1.pem" STOWLARK_SIGN_KEY="$keys/$1.key" \
    "$root/scripts/sign-program.sh" "$2" "$3"
}

# Flips every bit of one byte that the signed digest covers and the loader
# never reads, the first of the COFF symbol table: the changed program still
# runs, so only its signature can refuse it.
change_one_byte() {
  local header at byte
  header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  at=$(od -An -tu4 -j$((header + 12)) -N4 "$1" | tr -d ' ')
  if [ "$at" -eq 0 ]; then
    echo "$1 has no symbol table" >&2
    exit 1
  fi
  byte=$(od -An -tu1 -j"$at" -N1 "$1" | tr -d ' ')
  printf "\\$(printf '%03o' $((byte ^ 255)))" | dd of="$1" bs=1 seek="$at" conv=notrunc status=none
}

new_certificate publisher "Stowlark test publisher"
new_certificate other "Another publisher"
cp "$keys/publisher.pem" "$out/publisher.pem"
mkdir -p "$out/keys"
cp "$keys/publisher.pem" "$keys/publisher.key" "$keys/other.pem" "$keys/other.key" "$out/keys/"
cp "$root/scripts/sign-update.sh" "$out/keys/"
openssl x509 -in "$keys/publisher.pem" -outform DER -out "$out/keys/publisher.der"

for program in Stowlark.exe StowlarkPack.exe RecordingProgram.exe SignatureHoldProbe.exe \
  ManifestSwapProbe.exe StowlarkFloor.exe; do
  [ -e "$bin/$program" ] || continue
  sign_with publisher "$bin/$program" "$out/publisher/$program"
  osslsigncode verify -CAfile "$keys/publisher.pem" -in "$out/publisher/$program" >/dev/null
done
sign_with other "$bin/RecordingProgram.exe" "$out/other/RecordingProgram.exe"
for program in RecordingProgram.exe Stowlark.exe; do
  cp "$out/publisher/$program" "$out/changed/$program"
  change_one_byte "$out/changed/$program"
  if osslsigncode verify -CAfile "$keys/publisher.pem" -in "$out/changed/$program" \
    >/dev/null 2>&1; then
    echo "changed/$program still verifies" >&2
    exit 1
  fi
done
echo "signed programs written to $out"

#!/usr/bin/env bash
# Makes a whole signed update in one step:
#   scripts/publish-update.sh [--sign PROGRAM]... [MAKE-OPTION]... LIST OUTFOLDER
# signs each PROGRAM in place (scripts/sign-program.sh), makes the update from
# LIST (StowlarkPack make, with the make options given: --codepage,
# --list-encoding, --serial, --previous), signs its manifest
# (scripts/sign-update.sh), and checks it as a signed updater of that
# certificate will (StowlarkPack check --certificate). The update is made in a
# work folder beside OUTFOLDER and renamed to OUTFOLDER only once all of it
# passed: a failure, an interrupt or a kill leaves no OUTFOLDER.
#
# The certificate and key come from STOWLARK_SIGN_CERT and STOWLARK_SIGN_KEY
# (with STOWLARK_SIGN_KEY_PASS and STOWLARK_TIMESTAMP_URL as for the other
# signing steps); STOWLARK_PACK is the command that runs the packer
# (StowlarkPack by default; "wine /path/to/StowlarkPack.exe" on Linux).
set -euo pipefail

usage() {
  echo "usage: $0 [--sign PROGRAM]... [--codepage N] [--list-encoding E] [--serial N]"
  echo "       [--previous DIR] LIST OUTFOLDER"
}
if [ $# -eq 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi

scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
programs=()
make_options=()
words=()
while [ $# -gt 0 ]; do
  case "$1" in
  --sign | --codepage | --list-encoding | --serial | --previous)
    if [ $# -lt 2 ]; then
      echo "$1 needs a value" >&2
      exit 2
    fi
    if [ "$1" = --sign ]; then programs+=("$2"); else make_options+=("$1" "$2"); fi
    shift 2
    ;;
  -*)
    echo "unknown option $1" >&2
    usage >&2
    exit 2
    ;;
  *)
    words+=("$1")
    shift
    ;;
  esac
done
if [ ${#words[@]} -ne 2 ]; then
  usage >&2
  exit 2
fi
: "${STOWLARK_SIGN_CERT:?names the code-signing certificate}"
: "${STOWLARK_SIGN_KEY:?names the private key of the certificate}"
list="${words[0]}"
out="${words[1]%/}"
if [ -e "$out" ]; then
  echo "OUTFOLDER: $out exists already" >&2
  exit 2
fi
read -r -a pack <<<"${STOWLARK_PACK:-StowlarkPack}"

# Beside OUTFOLDER, so that the final rename stays on its file system.
work="$(mktemp -d "$(dirname "$out")/.publish-update.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for program in "${programs[@]}"; do
  echo "signing $program"
  "$scripts/sign-program.sh" "$program" "$program"
done
"${pack[@]}" make "${make_options[@]}" "$list" "$work/update"
"$scripts/sign-update.sh" "$work/update"
if ! "${pack[@]}" check --certificate "$STOWLARK_SIGN_CERT" "$work/update"; then
  echo "the signed update fails its check (above): nothing is left at $out" >&2
  exit 1
fi
mv "$work/update" "$out"
echo "published $out: signed and checked against $STOWLARK_SIGN_CERT"

#!/usr/bin/env bash
# Checks scripts/release.sh on the windows build tree: the archive's content and
# checksums, that an unsigned release is the same bytes twice and holds the
# build's own programs, that a release signed with a throwaway certificate
# verifies, passes the image checks and never shows the key or its passphrase,
# and that a given time-stamp server is used. Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"

work="$(mktemp -d "${TMPDIR:-/tmp}/stowlark-release-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export STOWLARK_RELEASE_BUILD="$WINDOWS_BUILD"
# shellcheck source=/dev/null
source "$WINDOWS_BUILD/release-info.sh"
name="Stowlark-$STOWLARK_VERSION"

status=0
fail() {
  echo "release: $*" >&2
  status=1
}

# release DIST [--unsigned] [VARIABLE=VALUE ...]: runs the release into DIST,
# its output in DIST.log; false when it failed.
release() {
  local dist="$1" option=()
  shift
  if [ "${1:-}" = --unsigned ]; then
    option=(--unsigned)
    shift
  fi
  env STOWLARK_DIST="$dist" "$@" "$ROOT/scripts/release.sh" "${option[@]}" >"$dist.log" 2>&1
}

# Unpacks DIST's archive into DIST/unpacked and checks its files and checksums.
check_archive() {
  local dist="$1"
  local archive="$dist/$name.zip"
  [ -f "$archive" ] || {
    fail "no $archive"
    return
  }
  [ "$(ls "$dist" | tr '\n' ' ')" = "$name.zip $name.zip.sha256 " ] ||
    fail "$dist holds other than the archive and its checksum: $(ls "$dist")"
  (cd "$dist" && sha256sum --quiet -c "$name.zip.sha256") || fail "the checksum beside $archive"
  local expected=("$name/README.md" "$name/SHA256SUMS")
  local program
  for program in "${STOWLARK_PROGRAM_FILES[@]}"; do
    expected+=("$name/$(basename "$program")")
  done
  local listed
  listed="$(unzip -Z1 "$archive" | LC_ALL=C sort)"
  [ "$listed" = "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)" ] ||
    fail "the archive holds $(echo "$listed" | tr '\n' ' ')"
  mkdir "$dist/unpacked"
  unzip -q "$archive" -d "$dist/unpacked"
  (cd "$dist/unpacked/$name" && sha256sum --quiet -c SHA256SUMS) || fail "checksums of $archive"
  [ "$(wc -l <"$dist/unpacked/$name/SHA256SUMS")" -eq $((${#expected[@]} - 1)) ] ||
    fail "SHA256SUMS does not cover every file"
  cmp -s "$ROOT/README.md" "$dist/unpacked/$name/README.md" || fail "README.md differs"
}

log "no unsigned release unless asked for"
mkdir "$work/unasked"
if release "$work/unasked"; then
  fail "a release without signing variables and without --unsigned succeeded"
fi
grep -q "^nothing to sign with: .* or give --unsigned" "$work/unasked.log" ||
  fail "an unasked unsigned release said: $(cat "$work/unasked.log")"
[ -z "$(ls "$work/unasked")" ] || fail "an unasked unsigned release left $(ls "$work/unasked")"

log "unsigned release, twice"
release "$work/unsigned" --unsigned || fail "unsigned release failed: $(cat "$work/unsigned.log")"
grep -q "^warning: an unsigned release: its updater checks no signature" "$work/unsigned.log" ||
  fail "an unsigned release did not say so: $(cat "$work/unsigned.log")"
check_archive "$work/unsigned"
for program in "${STOWLARK_PROGRAM_FILES[@]}"; do
  cmp -s "$program" "$work/unsigned/unpacked/$name/$(basename "$program")" ||
    fail "the unsigned $(basename "$program") is not the build's"
done
sleep 1
release "$work/again" --unsigned || fail "second unsigned release failed"
cmp -s "$work/unsigned/$name.zip" "$work/again/$name.zip" ||
  fail "two unsigned releases of the same tree differ"

log "a failed release leaves an earlier archive as it was, and no part of its own"
mkdir "$work/stale"
cp "$work/unsigned/$name.zip" "$work/unsigned/$name.zip.sha256" "$work/stale/"
if release "$work/stale" STOWLARK_SIGN_CERT=/nonexistent; then
  fail "a release with half of the signing variables succeeded"
fi
[ "$(ls "$work/stale" | tr '\n' ' ')" = "$name.zip $name.zip.sha256 " ] ||
  fail "a failed release left $(ls "$work/stale")"
cmp -s "$work/unsigned/$name.zip" "$work/stale/$name.zip" ||
  fail "a failed release changed the earlier archive"

log "--help prints the usage and does nothing else"
help_out="$(STOWLARK_DIST="$work/help" STOWLARK_RELEASE_BUILD="$work/help-build" \
  "$ROOT/scripts/release.sh" --help)" || fail "release.sh --help failed"
[[ "$help_out" == usage:* ]] || fail "release.sh --help printed: $help_out"
[ ! -e "$work/help" ] && [ ! -e "$work/help-build" ] || fail "release.sh --help made a release"

log "signed release with a throwaway certificate"
passphrase="pass-$RANDOM-$RANDOM-$RANDOM"
openssl req -x509 -newkey rsa:2048 -days 7 -subj "/CN=Stowlark release check" \
  -addext extendedKeyUsage=codeSigning -passout "pass:$passphrase" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
signing=(STOWLARK_SIGN_CERT="$work/cert.pem" STOWLARK_SIGN_KEY="$work/key.pem"
  STOWLARK_SIGN_KEY_PASS="$passphrase")
release "$work/signed" "${signing[@]}" || fail "signed release failed: $(cat "$work/signed.log")"
check_archive "$work/signed"
grep -q "^warning: signing without a time stamp" "$work/signed.log" ||
  fail "no warning of signing without a time stamp: $(cat "$work/signed.log")"

log "a wrong passphrase gives one line and leaves the earlier archive"
mkdir "$work/wrongpass"
cp "$work/signed/$name.zip" "$work/wrongpass/"
if release "$work/wrongpass" STOWLARK_SIGN_CERT="$work/cert.pem" STOWLARK_SIGN_KEY="$work/key.pem" \
  STOWLARK_SIGN_KEY_PASS="not-$passphrase"; then
  fail "signing succeeded with a wrong passphrase"
fi
[ "$(cat "$work/wrongpass.log")" = "cannot read the signing key $work/key.pem: wrong passphrase (STOWLARK_SIGN_KEY_PASS), or no private key" ] ||
  fail "a wrong passphrase gave: $(cat "$work/wrongpass.log")"
[ "$(ls "$work/wrongpass")" = "$name.zip" ] || fail "a failed signing left $(ls "$work/wrongpass")"
cmp -s "$work/signed/$name.zip" "$work/wrongpass/$name.zip" ||
  fail "a failed signing changed the earlier archive"
for program in "${STOWLARK_PROGRAM_FILES[@]}"; do
  signed="$work/signed/unpacked/$name/$(basename "$program")"
  osslsigncode verify -CAfile "$work/cert.pem" -in "$signed" >"$work/verify.log" 2>&1 ||
    fail "$(basename "$program") does not verify: $(cat "$work/verify.log")"
  grep -q "Message digest algorithm *: SHA256" "$work/verify.log" ||
    fail "$(basename "$program") is not signed with a SHA-256 digest"
done
key_line="$(sed -n 2p "$work/key.pem")"
if grep -rqaF -e "$passphrase" -e "$key_line" "$work/signed" "$work/signed.log"; then
  fail "the key or its passphrase left the key file"
fi

log "image checks on the signed updater"
# The prefix's server, when one runs for the tests, is used and left running.
wine_env
prepare_prefix 1252
STOWLARK_CHECKED_IMAGE="$(winepath -w "$work/signed/unpacked/$name/Stowlark.exe" 2>/dev/null)" \
  "$WINDOWS_BUILD/wine-run.sh" "$WINDOWS_BUILD/bin/hardening_tests.exe" \
  --gtest_filter='ProgramImage.*:LibraryLoading.ProgramImportsOnlyKnownSystemLibraries' \
  </dev/null >"$work/image.log" 2>&1 || fail "image checks: $(cat "$work/image.log")"
grep -q "checked image: .*signed.unpacked.$name.Stowlark.exe" "$work/image.log" ||
  fail "the image checks read another file: $(cat "$work/image.log")"

log "a given time-stamp server is asked"
# Nothing listens on the local discard port: signing must fail, and no archive
# may be left.
if release "$work/stamped" "${signing[@]}" STOWLARK_TIMESTAMP_URL=http://127.0.0.1:9/; then
  fail "signing succeeded without reaching the time-stamp server"
fi
[ ! -e "$work/stamped/$name.zip" ] || fail "a failed release left an archive"

[ $status -eq 0 ] && echo "release checks passed"
exit $status

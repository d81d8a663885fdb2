#!/usr/bin/env bash
# Rebuilds the release programs from a fresh copy of the sources, at another
# path, in another time zone and locale, and checks that every program is byte
# for byte the one of the build tree; also that no image names either tree's
# folder and that the PE header carries no time stamp. Builds only the program
# targets of the copy. Exits non-zero on any difference.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cd "$ROOT"
reference="$WINDOWS_BUILD"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/stowlark-rebuild.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/a/deeper/copy of the sources"
rebuild="$scratch/rebuilt"

# The sources as the working copy has them, without build trees or other
# ignored files.
copy_sources() {
  mkdir -p "$copy"
  if git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$ROOT" && git ls-files -z --cached --others --exclude-standard |
      tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$copy"
  else
    tar -C "$ROOT" --exclude=./build --exclude=./dist -cf - . | tar -xf - -C "$copy"
  fi
}

# The programs of a configured build tree: sets STOWLARK_PROGRAM_TARGETS and
# STOWLARK_PROGRAM_FILES.
read_release_info() {
  # shellcheck source=/dev/null
  source "$1/release-info.sh"
}

build_programs() {
  local tree="$1"
  read_release_info "$tree"
  cmake --build "$tree" --target "${STOWLARK_PROGRAM_TARGETS[@]}" --parallel "$(nproc)" >/dev/null
}

# The TimeDateStamp of the COFF header, in hex.
pe_time_stamp() {
  local header
  header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx4 -j$((header + 8)) -N4 "$1" | tr -d ' '
}

status=0
fail() {
  echo "reproducibility: $*" >&2
  status=1
  program_ok=0
}

log "building the release programs in the build tree"
cmake --preset windows -B "$reference" >/dev/null
build_programs "$reference"
reference_files=("${STOWLARK_PROGRAM_FILES[@]}")

log "building them again from a copy of the sources in another folder"
copy_sources
(cd "$copy" && TZ=Pacific/Kiritimati LC_ALL=C cmake --preset windows -B "$rebuild" >/dev/null)
TZ=Pacific/Kiritimati LC_ALL=C build_programs "$rebuild"
rebuilt_files=("${STOWLARK_PROGRAM_FILES[@]}")

[ ${#reference_files[@]} -eq ${#rebuilt_files[@]} ] || fail "the two trees list other programs"
[ ${#reference_files[@]} -gt 0 ] || fail "the build tree lists no program"
for i in "${!reference_files[@]}"; do
  first="${reference_files[$i]}"
  second="${rebuilt_files[$i]:-}"
  name="$(basename "$first")"
  program_ok=1
  if ! cmp -s "$first" "$second"; then
    fail "$name differs between the two builds ($(cmp -l "$first" "$second" 2>&1 | wc -l) bytes)"
  fi
  for folder in "$ROOT" "$reference" "$copy" "$rebuild"; do
    if grep -qaF "$folder" "$first" "$second"; then
      fail "$name names the build folder $folder"
    fi
  done
  [ "$(pe_time_stamp "$first")" = 00000000 ] || fail "$name carries a time stamp in its PE header"
  if [ $program_ok -eq 1 ]; then
    echo "$name: identical in both builds, $(stat -c %s "$first") bytes"
  fi
done
exit $status

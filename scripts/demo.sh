#!/usr/bin/env bash
# Runs a real update of a sample Quillmark installation under Wine with the
# progress dialog on screen (on $DISPLAY when there is one, otherwise on a virtual
# X server), saves a screenshot of the dialog in the middle of the run, and prints
# what the run did. Everything it makes lies in the build tree.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

DEMO="$WINDOWS_BUILD/demo"
PRODUCT="$DEMO/Quillmark"
SHOT="$DEMO/progress-dialog.png"
BIN="$WINDOWS_BUILD/bin"

# The sample update, made by the packer: section, version (the cabinet's base
# name), type, path, name.
# Type 0 installs below the program's folder, 1 below the dictionary folder, 3 is
# a program that runs for a moment, 4 and 5 go to the all-users and the per-user
# data folder (with a copy below the program's folder). A package's folders are
# made where it installs, so the new english\ folder below the dictionary folder
# is installed into; the last one's target is held open by another program
# throughout the run, so its copy fails and is listed in the conflict list.
PACKAGES=(
  "readme readme-2.1 0 docs\\ readme.txt"
  "english english-2024 1 english\\ english.dict"
  "setup setup-1 3 - -"
  "shared shared-3 4 shared\\ shared.ini"
  "profile profile-5 5 profile\\ user.ini"
  "fonts fonts-9 1 fonts\\ serif.font"
)

unix_path_of_variable() {
  local value
  value="$(wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r')"
  winepath -u "$value" 2>/dev/null
}

win_path() { winepath -w "$1" 2>/dev/null; }

# The new file of one package and its section of the package list; a program
# package carries the program itself.
list_package() {
  local section="$1" version="$2" type="$3" path="$4" name="$5"
  local file="$name"
  if [ "$type" = 3 ]; then
    file="setup.exe"
    cp "$BIN/PauseProgram.exe" "$DEMO/members/$file"
  else
    printf '%s, new in %s\r\n' "$name" "$version" >"$DEMO/members/$file"
  fi
  printf '[%s]\r\nfile=%s\r\ntype=%s\r\nversion=%s\r\n' "$section" "$file" "$type" "$version"
  [ -n "$path" ] && printf 'path=%s\r\n' "$path"
  [ "$type" != 3 ] && printf 'name=%s\r\n' "$name"
  return 0
}

# The packages are made by the packer, as a publisher makes them; its output
# shows the order and the destinations.
make_packages() {
  mkdir -p "$DEMO/members"
  local list="$DEMO/members/packages.ini"
  : >"$list"
  local entry section version type path name
  for entry in "${PACKAGES[@]}"; do
    read -r section version type path name <<<"$entry"
    [ "$path" = - ] && path=""
    [ "$name" = - ] && name=""
    list_package "$section" "$version" "$type" "$path" "$name" >>"$list"
  done
  log "making the packages with StowlarkPack.exe"
  wine "$BIN/StowlarkPack.exe" make "$(win_path "$list")" "$(win_path "$DEMO/made")" </dev/null \
    2>&1 | sed 's/\r$//; s/^/  /'
  [ -s "$DEMO/made/updatef.conf" ]
}

# A program that holds a file open without sharing, as a program that has the
# target open does: it leaves a ready file once it holds it, and lets go when a
# release file appears (after a minute at most).
HELD="$PRODUCT/Plugin/VAZara08/DICTS/fonts/serif.font"
READY="$DEMO/held"
RELEASE="$DEMO/release"

build_holder() {
  cat >"$DEMO/holder.c" <<'C'
#include <windows.h>
int wmain(int argc, wchar_t** argv) {
    if (argc < 4)
        return 2;
    HANDLE held = CreateFileW(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (held == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
    for (int i = 0; i < 600 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    CloseHandle(held);
    return 0;
}
C
  i686-w64-mingw32-gcc -municode -static -o "$DEMO/holder.exe" "$DEMO/holder.c"
}

hold_target() {
  wine "$DEMO/holder.exe" "$(win_path "$HELD")" "$(win_path "$READY")" "$(win_path "$RELEASE")" \
    </dev/null >/dev/null 2>&1 &
  HOLDER=$!
  local waited=0
  until [ -e "$READY" ] || [ $waited -ge 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
}

release_target() {
  : >"$RELEASE"
  wait "$HOLDER" || true
}

lay_out_product() {
  log "laying out a sample product in $PRODUCT"
  rm -rf "$DEMO"
  mkdir -p "$PRODUCT/update" "$PRODUCT/docs" "$PRODUCT/Plugin/VAZara08/DICTS/fonts"
  printf 'serif.font of the installed version\r\n' >"$HELD"
  build_holder
  cp "$BIN/Stowlark.exe" "$PRODUCT/"
  cp "$BIN/RecordingProgram.exe" "$PRODUCT/vantle.exe"
  : >"$PRODUCT/direct.go"
  printf 'readme.txt of the installed version\r\n' >"$PRODUCT/docs/readme.txt"
  printf '@echo off\r\necho register.bat ran> "%%~dp0register.ran"\r\n' >"$PRODUCT/register.bat"

  mkdir -p "$COMMON_DATA/shared" "$USER_DATA/profile" "$USER_DATA/config"
  # The run log keeps earlier runs' lines; the demo shows this run's alone.
  rm -f "$USER_DATA/config/fileconflict.conf" "$USER_DATA/config/stowlark.log" \
    "$USER_DATA/config/stowlark.old.log"
  make_packages
  cp "$DEMO/made/update/"*.cab "$PRODUCT/update/"
  cp "$DEMO/made/updatef.conf" "$USER_DATA/config/updatef.conf"
}

# At the default 96 dpi the dialog's 8-point font is too small for the CJK
# glyphs to come out legible; the demo draws at 144 dpi and gives the prefix its
# default back afterwards.
DPI_KEY='HKCU\Control Panel\Desktop'

use_demo_dpi() {
  wine reg add "$DPI_KEY" /v LogPixels /t REG_DWORD /d 144 /f </dev/null >/dev/null 2>&1
}

restore_dpi() {
  wine reg delete "$DPI_KEY" /v LogPixels /f </dev/null >/dev/null 2>&1 || true
}

# Runs on the display: starts the update in a Wine desktop of its own, which
# draws the caption, and takes the screenshot while the program package holds
# the run with the bar part-way.
run_on_display() {
  log "running the update on display $DISPLAY"
  wine explorer /desktop=Quillmark,800x240 "$(win_path "$PRODUCT/Stowlark.exe")" demo \
    </dev/null >/dev/null 2>&1 &
  local run=$!
  local waited=0
  until [ -e "$PRODUCT/update/setup-1.log" ] || [ $waited -ge 600 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  sleep 0.7
  xwd -root -silent | convert xwd:- -crop 800x240+0+0 +repage "$SHOT" || true
  wait $run || true
}

outcome_of() {
  local type="$1" path="$2" name="$3" version="$4"
  local base="$PRODUCT"
  case "$type" in
    1) base="$PRODUCT/Plugin/VAZara08/DICTS" ;;
    3)
      if [ -e "$PRODUCT/update/$version.log" ]; then echo "program ran"; else echo "program did not run"; fi
      return
      ;;
    4) base="$COMMON_DATA" ;;
    5) base="$USER_DATA" ;;
  esac
  local target="$base/${path//\\//}$name"
  if grep -q "new in $version" "$target" 2>/dev/null; then
    echo "installed: $(win_path "$target")"
  elif [ -e "$PRODUCT/update/$name" ]; then
    local listed=""
    grep -qF "update\\$name" "$USER_DATA/config/fileconflict.conf" 2>/dev/null &&
      listed=", listed in fileconflict.conf"
    echo "copy to $(win_path "$target") failed; the extracted file stays in update\\$listed"
  else
    echo "not installed"
  fi
}

wait_for() {
  local waited=0
  until [ -e "$1" ] || [ $waited -ge 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  [ -e "$1" ]
}

summarise() {
  echo
  echo "Packages:"
  local entry section version type path name
  for entry in "${PACKAGES[@]}"; do
    read -r section version type path name <<<"$entry"
    printf '  %-8s type %s  %s\n' "$section" "$type" "$(outcome_of "$type" "$path" "$name" "$version")"
  done
  echo
  echo "Files now in place:"
  (cd "$PRODUCT" && find . -type f ! -name '*.exe' | sort | sed 's|^\./|  Quillmark/|')
  (cd "$COMMON_DATA/.." && find Quillmark\ Lite -type f | sort | sed 's|^|  all users: |')
  (cd "$USER_DATA/.." && find Quillmark\ Lite -type f | sort | sed 's|^|  this user: |')
  echo
  echo "Conflict list (fileconflict.conf):"
  sed 's/\r$//; s/^/  /' "$USER_DATA/config/fileconflict.conf" 2>/dev/null || echo "  (none)"
  echo
  if wait_for "$PRODUCT/register.ran"; then
    echo "register.bat: ran"
  else
    echo "register.bat: did not run"
  fi
  if wait_for "$PRODUCT/vantle.log"; then
    echo "vantle.exe: started with \"$(head -n1 "$PRODUCT/vantle.log")\" ($(wc -l <"$PRODUCT/vantle.log") start)"
  else
    echo "vantle.exe: not started"
  fi
  echo
  echo "Run log (stowlark.log):"
  if [ -e "$USER_DATA/config/stowlark.log" ]; then
    sed 's/\r$//; s/^/  /' "$USER_DATA/config/stowlark.log"
  else
    echo "  no run log"
  fi
  echo
  if [ -s "$SHOT" ]; then
    echo "Screenshot of the dialog during the run: $SHOT"
  else
    echo "No screenshot was taken."
  fi
}

main() {
  # Started again by xvfb-run, on the virtual display only.
  if [ "${1:-}" = --on-display ]; then
    wine_env
    run_on_display
    return
  fi
  ensure_packages
  log "building the program"
  build_preset windows
  wine_env
  start_prefix 1252
  trap stop_wine EXIT
  # Wine writes its default font links again whenever the ANSI code page differs
  # from that of its previous start (the tests also run under another one), so
  # ours are set again here, now that a process under this code page has started.
  link_cjk_font 1252
  USER_DATA="$(unix_path_of_variable APPDATA)/corvessa/Quillmark Lite"
  COMMON_DATA="$(unix_path_of_variable ProgramData)/corvessa/Quillmark Lite"
  lay_out_product
  use_demo_dpi
  trap 'restore_dpi; stop_wine' EXIT
  hold_target
  if [ -n "${DISPLAY:-}" ]; then
    run_on_display
  else
    xvfb-run -a -s "-screen 0 800x600x24" "${BASH_SOURCE[0]}" --on-display
  fi
  release_target
  summarise
}

main "$@"

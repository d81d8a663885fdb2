# Shared by test.sh and demo.sh: installs what the build and Wine need, builds a
# preset, and manages the private Wine prefix of the cross build.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# A separate build tree can be chosen per working copy; each has its own prefix.
WINDOWS_BUILD="${STOWLARK_WINDOWS_BUILD:-$ROOT/build/windows}"
HOST_BUILD="${STOWLARK_HOST_BUILD:-$ROOT/build/host}"

# Each step says when it began, so a slow run shows which step took the time.
log() { printf '== %s (%s)\n' "$*" "$(date -u +%H:%M:%S)"; }

# Debian packages the build, the tests and the demo need. The i386 architecture is
# added first because 32-bit Wine (wine32:i386) runs the program.
REQUIRED_PACKAGES=(
  cmake make clang libclang-rt-14-dev googletest
  g++-mingw-w64-i686 wine wine32:i386 wine64
  xvfb xauth x11-apps imagemagick fonts-wqy-zenhei
  libinih-dev cabextract locales strace inotify-tools
  osslsigncode openssl zip unzip
)

ensure_packages() {
  local missing=()
  local pkg
  for pkg in "${REQUIRED_PACKAGES[@]}"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
}

build_dir_of() {
  if [ "$1" = windows ]; then echo "$WINDOWS_BUILD"; else echo "$HOST_BUILD"; fi
}

build_preset() {
  local preset="$1"
  local dir
  dir="$(build_dir_of "$preset")"
  (cd "$ROOT" && cmake --preset "$preset" -B "$dir" >/dev/null)
  cmake --build "$dir" --parallel "$(nproc)" >/dev/null
}

run_ctest() {
  local preset="$1"
  ctest --test-dir "$(build_dir_of "$preset")" --output-on-failure --no-tests=error \
    --parallel "$(nproc)"
}

wine_env() {
  export WINEPREFIX="$WINDOWS_BUILD/wine-prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

# The ANSI code pages the Windows tests run under, each in a prefix of its own
# (the build's wine-run.sh knows each one's locale and prefix; 1252 is the
# prefix of wine_env).
CODE_PAGES=(1252 936 950 65001)
# The prefixes that the Windows tests use: one per code page, and a second one
# of 1252 for the tests that need a drive to themselves (see
# STOWLARK_EXCLUSIVE_DRIVES in cmake/StowlarkTesting.cmake); a prefix is
# "<code page>[:<name>]".
TEST_PREFIXES=("${CODE_PAGES[@]}" 1252:exclusive)

code_page_of() { printf '%s\n' "${1%%:*}"; }

# Runs a command (wine, wineserver, ...) in a prefix (a code page, or
# "<code page>:<name>") and the locale of its code page.
in_prefix() {
  local id="$1" name=""
  shift
  case "$id" in
    *:*) name="${id#*:}" ;;
  esac
  STOWLARK_CODE_PAGE="$(code_page_of "$id")" STOWLARK_PREFIX="$name" \
    "$WINDOWS_BUILD/wine-run.sh" --env "$@"
}

# The CJK dialog texts need a font that has the glyphs, linked behind the
# default dialog fonts.
link_cjk_font() {
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
  local face
  for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif"; do
    in_prefix "$1" wine reg add "$key" /v "$face" /t REG_MULTI_SZ \
      /d 'wqy-zenhei.ttc,WenQuanYi Zen Hei' /f </dev/null >/dev/null 2>&1
  done
}

# Windows are drawn on X when there is a display and otherwise go to Wine's null
# driver, where dialogs are still created and answer messages.
use_null_display_fallback() {
  in_prefix "$1" wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d 'x11,null' /f \
    </dev/null >/dev/null 2>&1
}

# Under the double-byte code pages the user's application data lies below a
# folder named in the code page's characters, with 0x5C as their trail bytes,
# as user names and folders often are where these code pages are used; under
# UTF-8 in characters that no single other code page holds.
name_application_data() {
  local name
  case "$(code_page_of "$1")" in
    936) name='淺說' ;;
    950) name='許功蓋' ;;
    65001) name='Ünï中文ก' ;;
    *) return 0 ;;
  esac
  in_prefix "$1" wine reg add \
    'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
    /v AppData /t REG_EXPAND_SZ /d "%USERPROFILE%\\$name\\AppData\\Roaming" /f \
    </dev/null >/dev/null 2>&1
}

# Creates the prefix of a code page when missing and applies our settings to
# it, once. Every Wine process of the prefix has ended before this returns:
# processes started earlier (the desktop process among them) would keep the old
# settings, and a prefix still being created would overwrite some of ours with
# its defaults.
prepare_prefix() {
  local code_page="$1"
  local prefix
  prefix="$(in_prefix "$code_page" printenv WINEPREFIX)"
  local settings="$prefix/.stowlark-settings-2"
  [ -e "$settings" ] && return 0
  mkdir -p "$prefix"
  in_prefix "$code_page" wineserver -k >/dev/null 2>&1 || true
  in_prefix "$code_page" wine wineboot --init </dev/null >/dev/null 2>&1 || true
  in_prefix "$code_page" wineserver -w
  link_cjk_font "$code_page"
  use_null_display_fallback "$code_page"
  name_application_data "$code_page"
  in_prefix "$code_page" wineserver -w
  touch "$settings"
}

# A persistent server, warmed once: without the warm-up Wine's service processes
# inherit the output pipes of the first test and ctest waits for them forever.
start_prefix() {
  prepare_prefix "$1"
  link_fault_drive "$1"
  in_prefix "$1" wineserver -p 2>/dev/null || true # already running for this prefix
  in_prefix "$1" wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# Wine ends its desktop process whenever no program uses the desktop, and the
# next program to open a window starts it again with that program's output: a
# test that did so would leave ctest waiting on its pipe. DesktopKeeper.exe uses
# the desktop from here on, so the desktop process is started once, with no
# output, and lives until the server is stopped.
keep_desktop() {
  local keeper="$WINDOWS_BUILD/bin/DesktopKeeper.exe"
  if [ ! -e "$keeper" ]; then
    echo "$keeper is missing: build the windows preset first" >&2
    return 1
  fi
  local ready
  ready="$(mktemp -u "${TMPDIR:-/tmp}/desktop-kept.XXXXXX")"
  in_prefix "$1" wine "$keeper" "Z:$ready" </dev/null >/dev/null 2>&1 &
  local waited
  for waited in $(seq 1 300); do
    [ -e "$ready" ] && break
    sleep 0.1
  done
  if [ ! -e "$ready" ]; then
    echo "DesktopKeeper.exe did not start in the prefix $1" >&2
    return 1
  fi
  rm -f "$ready"
}

# The prefixes are independent of each other: they are made and started at once.
start_wine() {
  wine_env
  local code_page
  local starts=()
  for code_page in "${TEST_PREFIXES[@]}"; do
    (start_prefix "$code_page" && keep_desktop "$code_page") &
    starts+=($!)
  done
  local start status=0
  for start in "${starts[@]}"; do
    wait "$start" || status=1
  done
  return $status
}

stop_wine() {
  local code_page
  for code_page in "${TEST_PREFIXES[@]}"; do
    in_prefix "$code_page" wineserver -k >/dev/null 2>&1 || true
  done
}

# The fault drive: a small tmpfs that the Windows tests see as F:\ in every
# prefix, so that a whole run can meet a full disk on demand. Tests that use it
# take the ctest resource lock "exclusive-drives", fill it with a filler file to the
# free space they need and remove what they wrote. It lies beside the build tree
# whose prefixes link it.
FAULT_DRIVE_SIZE=16m

fault_drive_of() { printf '%s/fault-drive\n' "$(dirname "$1")"; }

# Links F: of a code page's prefix to the fault drive, when it is mounted (the
# demo and the soak without it run as before, with no F:).
link_fault_drive() {
  local drive prefix
  drive="$(fault_drive_of "$WINDOWS_BUILD")"
  mountpoint -q "$drive" || return 0
  prefix="$(in_prefix "$1" printenv WINEPREFIX)"
  ln -sfn "$drive" "$prefix/dosdevices/f:"
}

# Mounts the fault drive of a build tree, owned by the user who runs its tests:
# only root may mount, and a run that cannot is stopped with the reason, since
# the tests on F:\ would otherwise fail one by one, or not test what they say.
# A drive mounted earlier is reused, emptied.
mount_fault_drive() {
  local build="$1" owner="$2"
  local drive
  drive="$(fault_drive_of "$build")"
  if [ "$(id -u)" -ne 0 ]; then
    echo "the fault drive (a ${FAULT_DRIVE_SIZE} tmpfs at $drive, F:\\ of the Windows tests) is" \
      "mounted by root: run this script as root" >&2
    return 1
  fi
  mkdir -p "$drive"
  if mountpoint -q "$drive"; then
    find "$drive" -mindepth 1 -delete
    mount -o remount,size="$FAULT_DRIVE_SIZE" "$drive"
    chown "$owner:$owner" "$drive"
    return 0
  fi
  if ! mount -t tmpfs -o "size=$FAULT_DRIVE_SIZE,mode=0755,uid=$(id -u "$owner"),gid=$(id -g "$owner")" \
    tmpfs "$drive"; then
    echo "mounting the fault drive (a ${FAULT_DRIVE_SIZE} tmpfs at $drive, F:\\ of the Windows" \
      "tests) was refused: the Windows tests need it (a container needs CAP_SYS_ADMIN)" >&2
    return 1
  fi
}

# Mounts the fault drive for the build where the Windows tests run.
mount_fault_drive_for_tests() {
  if tests_in_place; then
    mount_fault_drive "$WINDOWS_BUILD" "$(id -un)"
    return
  fi
  local stage
  stage="$(test_stage)"
  as_test_user mkdir -p "$(fault_drive_of "$stage/build/windows")"
  mount_fault_drive "$stage/build/windows" "$TEST_USER"
}

# The Windows tests run as an unprivileged user: Wine run by root opens
# read-only files for writing and copies onto them, so read-only files and
# sharing would not behave as a user meets them on Windows. STOWLARK_TEST_USER
# names another user; "root" (or a run that is not root) runs them in place.
TEST_USER="${STOWLARK_TEST_USER:-stowlark-test}"

tests_in_place() {
  [ "$(id -u)" -ne 0 ] || [ "$TEST_USER" = root ]
}

# Idempotent, and safe while another run creates the same user.
ensure_test_user() {
  local attempt
  for attempt in 1 2 3 4 5; do
    id -u "$TEST_USER" >/dev/null 2>&1 && return 0
    useradd --system --user-group --create-home --home-dir "/var/lib/$TEST_USER" \
      --shell /usr/sbin/nologin "$TEST_USER" >/dev/null 2>&1 || sleep 1
  done
  id -u "$TEST_USER" >/dev/null
}

# The user may not reach this working copy (a clone can lie below folders closed
# to others), so it builds and tests a copy of the sources in a folder of its own,
# one per working copy. Unchanged files keep their times, so the build there is
# incremental.
test_stage() {
  local home
  home="$(getent passwd "$TEST_USER" | cut -d: -f6)"
  printf '%s/%s\n' "$home" "$(printf '%s' "$ROOT" | md5sum | cut -c1-16)"
}

as_test_user() {
  local home
  home="$(getent passwd "$TEST_USER" | cut -d: -f6)"
  (cd / && runuser -u "$TEST_USER" -- env -i PATH="$PATH" HOME="$home" USER="$TEST_USER" \
    LOGNAME="$TEST_USER" LANG=C.UTF-8 "$@")
}

stage_sources() {
  local stage
  stage="$(test_stage)"
  as_test_user mkdir -p "$stage"
  as_test_user rm -rf "$stage/src.new"
  as_test_user mkdir "$stage/src.new"
  tar -C "$ROOT" --exclude=./build --exclude=./.git -cf - . |
    as_test_user tar -C "$stage/src.new" -xf -
  as_test_user rm -rf "$stage/src"
  as_test_user mv "$stage/src.new" "$stage/src"
}

# Runs one of the steps below as the test user, in its copy of the sources.
windows_step_as_test_user() {
  local stage
  stage="$(test_stage)"
  as_test_user STOWLARK_WINDOWS_BUILD="$stage/build/windows" \
    bash -c 'set -euo pipefail; source "$1/scripts/common.sh"; "$2"' _ "$stage/src" "$1"
}

windows_build() { build_preset windows; }

windows_tests() {
  trap stop_wine EXIT
  start_wine
  local status=0
  "$ROOT/scripts/check-release.sh" || {
    echo "the release checks failed (above)" >&2
    status=1
  }
  run_ctest windows || status=1
  return $status
}

windows_reproducible() { "$ROOT/scripts/check-reproducible.sh"; }

# Builds the Windows preset where its tests will run.
build_windows_for_tests() {
  if tests_in_place; then
    windows_build
    return
  fi
  ensure_test_user
  stage_sources
  windows_step_as_test_user windows_build
}

# Builds the programs once more in another folder and compares the bytes.
check_reproducible_build() {
  if tests_in_place; then
    windows_reproducible
    return
  fi
  windows_step_as_test_user windows_reproducible
}

# Runs the release checks and the Windows tests under Wine; ctest's summary is
# the last thing printed.
run_windows_tests() {
  if tests_in_place; then
    windows_tests
    return
  fi
  windows_step_as_test_user windows_tests
}

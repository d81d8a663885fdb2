# Shared by test.sh and demo.sh: installs what the build and Wine need, builds a
# preset, and manages the private Wine prefix of the cross build.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# A separate build tree can be chosen per working copy; each has its own prefix.
WINDOWS_BUILD="${STOWLARK_WINDOWS_BUILD:-$ROOT/build/windows}"
HOST_BUILD="${STOWLARK_HOST_BUILD:-$ROOT/build/host}"

log() { printf '== %s\n' "$*"; }

# Debian packages the build, the tests and the demo need. The i386 architecture is
# added first because 32-bit Wine (wine32:i386) runs the program.
REQUIRED_PACKAGES=(
  cmake make clang libclang-rt-14-dev googletest
  g++-mingw-w64-i686 wine wine32:i386 wine64
  xvfb xauth x11-apps imagemagick fonts-wqy-zenhei
  libinih-dev cabextract locales strace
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
  cmake --preset "$preset" -B "$dir" >/dev/null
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

# The CJK dialog texts need a font that has the glyphs, linked behind the
# default dialog fonts.
link_cjk_font() {
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
  local face
  for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif"; do
    wine reg add "$key" /v "$face" /t REG_MULTI_SZ /d 'wqy-zenhei.ttc,WenQuanYi Zen Hei' /f \
      </dev/null >/dev/null 2>&1
  done
}

# Windows are drawn on X when there is a display and otherwise go to Wine's null
# driver, where dialogs are still created and answer messages.
use_null_display_fallback() {
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d 'x11,null' /f \
    </dev/null >/dev/null 2>&1
}

# Creates the prefix when missing and applies our settings to it, once. Every Wine
# process of the prefix has ended before this returns: processes started earlier
# (the desktop process among them) would keep the old settings, and a prefix
# still being created would overwrite some of ours with its defaults.
prepare_prefix() {
  local settings="$WINEPREFIX/.stowlark-settings-2"
  [ -e "$settings" ] && return 0
  mkdir -p "$WINEPREFIX"
  wineserver -k >/dev/null 2>&1 || true
  wine wineboot --init </dev/null >/dev/null 2>&1 || true
  wineserver -w
  link_cjk_font
  use_null_display_fallback
  wineserver -w
  touch "$settings"
}

# A persistent server, warmed once: without the warm-up Wine's service processes
# inherit the output pipes of the first test and ctest waits for them forever.
start_wine() {
  wine_env
  prepare_prefix
  wineserver -p 2>/dev/null || true # already running for this prefix
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

stop_wine() {
  wine_env
  wineserver -k >/dev/null 2>&1 || true
}

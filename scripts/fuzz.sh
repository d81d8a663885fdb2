#!/usr/bin/env bash
# Fuzzes the INI round trip (load, save, load again) for a bounded time with the
# host build's libFuzzer target. Writes its own seed corpus and dictionary into the
# host build tree. Exits non-zero on a crash, a sanitizer report or a broken round
# trip. FUZZ_SECONDS overrides the run time (30 s; capped at 50 s).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds="${FUZZ_SECONDS:-30}"
if [ "$seconds" -gt 50 ]; then
  seconds=50
fi

target="$HOST_BUILD/bin/ini_fuzz"
if [ ! -d "$HOST_BUILD" ]; then
  build_preset host
fi
cmake --build "$HOST_BUILD" --target ini_fuzz --parallel "$(nproc)" >/dev/null
if [ ! -x "$target" ]; then
  echo "fuzz.sh: $target was not built (the host preset needs clang)" >&2
  exit 1
fi

work="$HOST_BUILD/fuzz"
corpus="$work/corpus"
artifacts="$work/artifacts"
mkdir -p "$corpus" "$artifacts"

seed() { printf "$2" >"$corpus/seed-$1"; }
seed manifest '[pkg1]\r\nversion=1.0.2\r\nname=dict.dat\r\npath=0\r\ndesc=main dictionary\r\ntype=1\r\nsize=1024\r\n[pkg2]\r\nversion=2\r\ntype=3\r\n'
seed conflicts '[file0]\r\nsrc=C:\\a\\b.dat\r\ndst=D:\\c d\\b.dat\r\n[file1]\r\nsrc=x\r\ndst=y\r\n'
seed comments '# top\nk=v\n; semi\n  // slashes\n[s]\n\t# indented\n/single\n[open\n=first\n'
seed blanks '[ s ]\n a = b \n\n   \n[s] tail\nk==v=\n'
seed line-ends '[s]\r\r\na=b\rc\r\n\r\nd=e\n\rf=g\r'
seed nul '[s]\na=b\0c=d\nx\0=y\n[t\0]\n'
seed bom '\xef\xbb\xbf[s]\nk=v\n[t]\nk=w\n'
seed repeats '[a]\nx=1\n#c\n[b]\ny=2\n[a]\nx=3\n#d\nz=4\n[A]\n'
seed empty-section '[]\nk=v\n[s]\n[]\nj=w\n'
head -c 126 /dev/zero | tr '\0' 'a' >"$corpus/seed-long"
printf '\n[s]\nk=' >>"$corpus/seed-long"
head -c 400 /dev/zero | tr '\0' 'b' >>"$corpus/seed-long"

cat >"$work/ini.dict" <<'DICT'
"["
"]"
"="
"#"
";"
"//"
"/"
"\x0d\x0a"
"\x0d"
"\x0a"
"\x00"
" "
"\x09"
"\xef\xbb\xbf"
"[]"
DICT

# The target saves a file per input; a memory-backed temporary folder keeps that
# from waiting on the disk (truncating and rewriting a file flushes it on close).
tmp_root="${TMPDIR:-/tmp}"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  tmp_root=/dev/shm
fi
fuzz_tmp="$(mktemp -d "$tmp_root/stowlark-ini-fuzz.XXXXXX")"
trap 'rm -rf "$fuzz_tmp"' EXIT

log "fuzzing for ${seconds}s"
status=0
TMPDIR="$fuzz_tmp" timeout --kill-after=5 $((seconds + 10)) "$target" "$corpus" \
  -dict="$work/ini.dict" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=8192 \
  -timeout=10 -artifact_prefix="$artifacts/" -print_final_stats=1 \
  >"$work/fuzz.log" 2>&1 || status=$?
tail -n 12 "$work/fuzz.log"
if [ "$status" -ne 0 ]; then
  echo "fuzz.sh: the fuzz target failed (exit $status); log: $work/fuzz.log" >&2
  exit 1
fi
log "fuzzing passed"

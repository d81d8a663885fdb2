#!/usr/bin/env bash
# Draws the application icon (a closed book with a downward arrow: a dictionary
# being updated) and writes Stowlark.ico with the sizes Windows asks for. The
# .ico is committed; run this again only to change the artwork.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for size in 16 24 32 48 64 256; do
  convert -size 256x256 xc:none \
    -fill '#1f4e8c' -stroke '#0f2a4d' -strokewidth 8 \
    -draw 'roundrectangle 40,24 212,232 18,18' \
    -fill '#f4efe1' -stroke none \
    -draw 'rectangle 64,40 196,216' \
    -fill '#1f4e8c' -draw 'rectangle 52,24 76,232' \
    -fill '#e8a317' -stroke '#8a5a00' -strokewidth 6 \
    -draw 'polygon 112,64 152,64 152,128 184,128 132,188 80,128 112,128' \
    -resize "${size}x${size}" -depth 8 "$work/icon-$size.png"
done
convert "$work"/icon-{16,24,32,48,64,256}.png Stowlark.ico

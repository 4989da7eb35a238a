#!/usr/bin/env bash
# Makes a photo library for the folder-tree benchmark: COUNT photos of 640x480 (JPEG, quality
# 85) cut from the 12-megapixel photos of the photo corpus, filed in nested folders YYYY/MM/
# (4 years of 12 months), every name unique. Deterministic for a given corpus, libvips and
# ImageMagick; a finished tree has a .complete file and is not made again.
#
#   bench/make-tree.sh [OUTDIR] [COUNT]     (default ~/.cache/pictavo/tree640, 2000)
#   bench/make-tree.sh [OUTDIR] [COUNT] CORPUS_DIR
#
# Needs vipsthumbnail and ImageMagick (scripts/setup.sh bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$HOME/.cache/pictavo/tree640}
count=${2:-2000}
corpus=${3:-${PICTAVO_PHOTO_CORPUS_DIR:-$HOME/.cache/pictavo/photos}}
[ -f "$out/.complete" ] && [ "$(cat "$out/.complete")" = "$count" ] && exit 0
[ -d "$corpus/jpeg12" ] || "$root/bench/make-corpus.sh" "$corpus" >/dev/null
IM=/usr/bin/convert-im6.q16
[ -x "$IM" ] || IM=/usr/bin/convert
export MAGICK_THREAD_LIMIT=1

mapfile -t photos < <(ls "$corpus"/jpeg12/*.jpg)
[ ${#photos[@]} -gt 0 ] || { echo "make-tree: no photos in $corpus/jpeg12" >&2; exit 1; }
tiles=$(mktemp -d "${TMPDIR:-/tmp}/pictavo-tree-XXXXXX")
trap 'rm -rf "$tiles"' EXIT

# Each photo, filled to 4:3 at several scales by vipsthumbnail (which shrinks while it decodes)
# and cut into 640x480 tiles (mirrored at one scale): 1+4+9+16+16+25+36 = 107 different
# pictures per photo.
cut() {  # cut PHOTO INDEX
  local photo=$1 prefix=$tiles/$(printf '%02d' "$2") scale n flop
  for scale in 1 2 3 4 4f 5 6; do
    n=${scale%f} flop=
    [ "$scale" = 4f ] && flop=-flop
    vipsthumbnail "$photo" --size $((640 * n))x$((480 * n)) --smartcrop centre \
      -o "${prefix}_scaled.ppm"
    "$IM" "${prefix}_scaled.ppm" $flop -crop 640x480 +repage -quality 85 \
      "${prefix}_s${scale}_%02d.jpg"
  done
  rm -f "${prefix}_scaled.ppm"
}
export -f cut
export IM tiles
for i in "${!photos[@]}"; do printf '%s\0%s\0' "${photos[$i]}" "$i"; done |
  xargs -0 -n 2 -P "$(nproc)" bash -c 'cut "$1" "$2"' cut

mapfile -t made < <(ls "$tiles" | sort)
[ ${#made[@]} -ge "$count" ] || { echo "make-tree: only ${#made[@]} tiles" >&2; exit 1; }
rm -rf "$out" && mkdir -p "$out"
# Photos of one source spread over the years, so that each folder holds a mix.
for ((n = 0; n < count; n++)); do
  folder=$(printf '%d/%02d' $((2015 + n % 4)) $((1 + n / 4 % 12)))
  mkdir -p "$out/$folder"
  mv "$tiles/${made[$n]}" "$out/$folder/img_$(printf '%04d' "$n").jpg"
done
echo "$count" >"$out/.complete"
echo "make-tree: $count photos of 640x480 in $(find "$out" -mindepth 2 -type d | wc -l) folders under $out"

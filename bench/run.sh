#!/usr/bin/env bash
# Imaging benchmark: the imaging service against the libjpeg-turbo floor, libvips and
# ImageMagick on the same photos, in one run. Prints per-photo medians and ratios.
#
#   bench/run.sh [CORPUS_DIR]      (default: ~/.cache/pictavo/photos, built on first use)
#
# Needs `scripts/setup.sh bench` (vipsthumbnail, djpeg/cjpeg, ImageMagick, GNU time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$HOME/.cache/pictavo/photos}
build=${PICTAVO_BUILD_DIR:-$root/build-bench}
"$root/scripts/setup.sh" bench >/dev/null
[ -d "$corpus/jpeg12" ] || "$root/bench/make-corpus.sh" "$corpus"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF >/dev/null
cmake --build "$build" --target imaging_bench -j "$(nproc)" >/dev/null
bench=$build/bench/imaging_bench

out=$(mktemp -d /tmp/pictavo-bench-XXXXXX)
trap 'rm -rf "$out"' EXIT
mapfile -t photos < <(ls "$corpus"/jpeg12/*.jpg)
huge=$corpus/huge/h01_kleiber_100mp.jpg
n=${#photos[@]}

now() { date +%s.%N; }
ms() { echo "($2 - $1) * 1000" | bc -l; }
median() { sort -n | awk '{a[NR]=$1} END {printf "%.1f", (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }
peak_mb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.1f", $1 / 1024}'; }

echo "== 12-megapixel JPEG -> 1024 wide JPEG with EXIF ($n photos)"
mkdir -p "$out/ours" "$out/floor" "$out/vips" "$out/im" "$out/ref"
"$bench" jpeg1024 "$out/ours" "${photos[@]}" | grep -v '^median' >"$out/ours.times"
for p in "${photos[@]}"; do
  t0=$(now); djpeg -scale 1/4 "$p" | cjpeg -quality 75 >"$out/floor/$(basename "$p")"; t1=$(now)
  printf '%s\t%s\n' "$(ms "$t0" "$t1")" "$p"
done >"$out/floor.times"
ours=$(cut -f1 "$out/ours.times" | median)
floor=$(cut -f1 "$out/floor.times" | median)
# Photos whose quarter-size decode is narrower than 1024 (4032-wide 4:3 ones) are decoded at half
# size by us, while the floor simply writes them 1008 wide: report the two groups apart too.
wide=$(for p in "${photos[@]}"; do [ "$(identify -format %w "$p")" -ge 4096 ] && echo "$p"; done || true)
group() { grep -F -f <(printf '%s\n' "$wide") "$1" | cut -f1 | median; }
rest() { grep -v -F -f <(printf '%s\n' "$wide") "$1" | cut -f1 | median; }
t0=$(now); VIPS_CONCURRENCY=1 vipsthumbnail --size 1024x -o "$out/vips/%s.jpg[Q=75]" "${photos[@]}"; t1=$(now)
vips1=$(echo "$(ms "$t0" "$t1") / $n" | bc -l | xargs printf %.1f)
im=$(for p in "${photos[@]}"; do
  t0=$(now); convert -define jpeg:size=2048x2048 "$p" -resize 1024x -quality 75 "$out/im/$(basename "$p")"; t1=$(now); ms "$t0" "$t1"
done | median)
printf '  %-34s %8s ms\n' "pictavo (imaging service)" "$ours" "floor: djpeg -scale 1/4 | cjpeg" "$floor" \
  "vipsthumbnail, 1 thread" "$vips1" "ImageMagick with jpeg:size" "$im"
echo "  ratio pictavo/floor $(ratio "$ours" "$floor"), vips/pictavo $(ratio "$vips1" "$ours"), IM/pictavo $(ratio "$im" "$ours")"
echo "  3:2 photos (quarter decode >= 1024 wide): pictavo $(group "$out/ours.times") ms, floor $(group "$out/floor.times") ms"
echo "  4:3 photos (pictavo decodes at half size): pictavo $(rest "$out/ours.times") ms, floor $(rest "$out/floor.times") ms"

echo "== quality: PSNR against a Lanczos reduction of the full image"
psnr_ours=() psnr_vips=()
for p in "${photos[@]}"; do
  b=$(basename "$p" .jpg)
  size=$(identify -format '%wx%h' "$out/ours/$b.jpg")
  convert "$p" -filter Lanczos -resize "$size!" "$out/ref/$b.png"
  psnr_ours+=("$(compare -metric PSNR "$out/ours/$b.jpg" "$out/ref/$b.png" null: 2>&1 || true)")
  vsize=$(identify -format '%wx%h' "$out/vips/$b.jpg")
  if [ "$vsize" = "$size" ]; then ref=$out/ref/$b.png; else ref=$out/ref/$b.v.png; convert "$p" -filter Lanczos -resize "$vsize!" "$ref"; fi
  psnr_vips+=("$(compare -metric PSNR "$out/vips/$b.jpg" "$ref" null: 2>&1 || true)")
done
mean() { printf '%s\n' "$@" | awk '{s+=$1} END {printf "%.2f", s/NR}'; }
echo "  mean PSNR pictavo $(mean "${psnr_ours[@]}") dB, vipsthumbnail $(mean "${psnr_vips[@]}") dB"

if [ -f "$huge" ]; then
  echo "== 100-megapixel JPEG -> 1024 wide"
  # One photo: five runs each, medians.
  ours=$("$bench" jpeg1024 "$out/ours" "$huge" "$huge" "$huge" "$huge" "$huge" | awk '$1 == "median" {print $2}')
  ours_mb=$(peak_mb "$bench" jpeg1024 "$out/ours" "$huge")
  floor=$(for _ in 1 2 3 4 5; do
    t0=$(now); djpeg -scale 1/8 "$huge" | cjpeg -quality 75 >"$out/floor/huge.jpg"; t1=$(now); ms "$t0" "$t1"
  done | median)
  vips1=$(for _ in 1 2 3 4 5; do
    t0=$(now); VIPS_CONCURRENCY=1 vipsthumbnail --size 1024x -o "$out/vips/%s.jpg[Q=75]" "$huge"; t1=$(now); ms "$t0" "$t1"
  done | median)
  vips_mb=$(VIPS_CONCURRENCY=1 peak_mb vipsthumbnail --size 1024x -o "$out/vips/%s.jpg[Q=75]" "$huge")
  printf '  %-34s %8s ms %8s MB\n' "pictavo (imaging service)" "$ours" "$ours_mb" \
    "floor: djpeg -scale 1/8 | cjpeg" "$floor" "-" "vipsthumbnail, 1 thread" "$vips1" "$vips_mb"
  echo "  ratio pictavo/floor $(ratio "$ours" "$floor")"
fi

echo "== 12-megapixel JPEG -> PNG at 50 % ($n photos)"
mkdir -p "$out/png" "$out/vpng"
ours=$("$bench" png50 "$out/png" "${photos[@]}" | awk '$1 == "median" {print $2}')
t0=$(now)
for p in "${photos[@]}"; do
  w=$(identify -format '%w' "$p")
  VIPS_CONCURRENCY=1 vipsthumbnail --size "$((w / 2))x" -o "$out/vpng/%s.png" "$p"
done
t1=$(now)
vips1=$(echo "$(ms "$t0" "$t1") / $n" | bc -l | xargs printf %.1f)
printf '  %-34s %8s ms\n' "pictavo (imaging service)" "$ours" "vipsthumbnail, 1 thread" "$vips1"
echo "  ratio vips/pictavo $(ratio "$vips1" "$ours")"

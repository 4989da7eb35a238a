#!/usr/bin/env bash
# Conversion benchmark: pictavo-convert against vipsthumbnail and ImageMagick on the same photos,
# each tool converting the whole set in one process, and the engine's cost over the imaging
# service's own benchmark. Prints milliseconds per photo (median of the repetitions) and ratios.
#
#   bench/convert_bench.sh [CORPUS_DIR]     (default ~/.cache/pictavo/photos, the test
#                                            command's corpus, built on first use)
#   REPEAT=5 bench/convert_bench.sh          (repetitions, default 3)
#
# Needs `scripts/setup.sh bench` (vipsthumbnail, ImageMagick, exiftool).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
default=$HOME/.cache/pictavo/photos
corpus=${1:-$default}
repeat=${REPEAT:-3}
build=${PICTAVO_BUILD_DIR:-$root/build-bench}
"$root/scripts/setup.sh" bench >/dev/null
[ -d "$corpus/jpeg12" ] || "$root/bench/make-corpus.sh" "$corpus"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF >/dev/null
cmake --build "$build" --target pictavo-convert imaging_bench -j 2 >/dev/null
cli=$build/cli/pictavo-convert
imaging=$build/bench/imaging_bench
IM=/usr/bin/convert-im6.q16
[ -x "$IM" ] || IM=/usr/bin/convert
MOGRIFY=/usr/bin/mogrify-im6.q16
[ -x "$MOGRIFY" ] || MOGRIFY=/usr/bin/mogrify

out=$(mktemp -d /tmp/pictavo-convert-bench-XXXXXX)
trap 'rm -rf "$out"' EXIT
mapfile -t photos < <(ls "$corpus"/jpeg12/*.jpg)
n=${#photos[@]}
[ "$n" -gt 0 ] || { echo "no photos in $corpus/jpeg12" >&2; exit 1; }

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {printf "%.1f", (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# Runs a command REPEAT times into a fresh folder $out/run; prints the median ms per photo.
per_photo() {
  for _ in $(seq "$repeat"); do
    rm -rf "$out/run" && mkdir -p "$out/run"
    t0=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(now)
    awk -v t="$((t1 - t0))" -v n="$n" 'BEGIN {printf "%.3f\n", t / 1e6 / n}'
  done | median
}

echo "== $n photos of 12 megapixels -> 1024 wide JPEG with EXIF, each tool in one process"
echo "   (medians of $repeat runs; $(nproc) processors)"
ours1=$(per_photo "$cli" -q -j 1 --overwrite -o "$out/run" -k -W 1024 "${photos[@]}")
oursN=$(per_photo "$cli" -q --overwrite -o "$out/run" -k -W 1024 "${photos[@]}")
vips1=$(per_photo env VIPS_CONCURRENCY=1 vipsthumbnail --no-rotate --size 1024x -o "$out/run/%s.jpg[Q=75]" "${photos[@]}")
vipsN=$(per_photo vipsthumbnail --no-rotate --size 1024x -o "$out/run/%s.jpg[Q=75]" "${photos[@]}")
im1=$(per_photo env MAGICK_THREAD_LIMIT=1 "$MOGRIFY" -path "$out/run" -define jpeg:size=2048x2048 -resize 1024x -quality 75 "${photos[@]}")
imN=$(per_photo "$MOGRIFY" -path "$out/run" -define jpeg:size=2048x2048 -resize 1024x -quality 75 "${photos[@]}")
service=$(per_photo "$imaging" jpeg1024 "$out/run" "${photos[@]}")
printf '  %-44s %8s ms/photo\n' \
  "pictavo-convert -j 1" "$ours1" \
  "pictavo-convert (default jobs)" "$oursN" \
  "vipsthumbnail --no-rotate, VIPS_CONCURRENCY=1" "$vips1" \
  "vipsthumbnail --no-rotate, default threads" "$vipsN" \
  "ImageMagick mogrify, 1 thread, jpeg:size" "$im1" \
  "ImageMagick mogrify, default threads" "$imN" \
  "imaging service alone (imaging_bench)" "$service"
echo "  vips 1 thread / pictavo -j 1:        $(ratio "$vips1" "$ours1")   (target >= 1.5)"
echo "  vips default / pictavo default jobs: $(ratio "$vipsN" "$oursN")   (target >= 2.5)"
echo "  ImageMagick 1 thread / pictavo -j 1: $(ratio "$im1" "$ours1")"
echo "  ImageMagick default / pictavo default: $(ratio "$imN" "$oursN")"
echo "  engine overhead over the imaging service, wall: $(awk -v a="$ours1" -v b="$service" 'BEGIN {printf "%+.1f %%", (a - b) / b * 100}')"

# Wall time on a shared machine swings by more than the overhead itself; CPU time (user + system)
# of the two, alternated five times, is the steadier measure.
cpu() { /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -1 | awk '{print ($1 + $2) * 1000}'; }
cpu_cli=() cpu_service=()
for _ in 1 2 3 4 5; do
  rm -rf "$out/run" && mkdir -p "$out/run"
  cpu_cli+=("$(cpu "$cli" -q -j 1 --overwrite -o "$out/run" -k -W 1024 "${photos[@]}")")
  rm -rf "$out/run" && mkdir -p "$out/run"
  cpu_service+=("$(cpu "$imaging" jpeg1024 "$out/run" "${photos[@]}")")
done
c1=$(printf '%s\n' "${cpu_cli[@]}" | median)
c2=$(printf '%s\n' "${cpu_service[@]}" | median)
echo "  engine overhead over the imaging service, CPU: $(awk -v a="$c1" -v b="$c2" 'BEGIN {printf "%+.1f %% (%.0f ms vs %.0f ms for %d photos)", (a - b) / b * 100, a, b, '"$n"'}')   (target < 3 %)"

# The outputs are what they claim: size and EXIF of the last pictavo run read back.
rm -rf "$out/run" && mkdir -p "$out/run"
"$cli" -q -j 1 -o "$out/run" -k -W 1024 "${photos[0]}" >/dev/null
b=$(basename "${photos[0]}" .jpg)
echo "  check: $(identify -format '%wx%h %m' "$out/run/$b.jpg"), EXIF Model '$(exiftool -s3 -Model "$out/run/$b.jpg")'"

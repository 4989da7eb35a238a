#!/usr/bin/env bash
# Peer benchmark: pictavo-convert -j 1 against vipsthumbnail, ImageMagick, GraphicsMagick, Pillow
# and the libjpeg-turbo floor (djpeg | cjpeg) on eight cases of the photo corpus. Each tool
# converts a case's whole set in one process (the floor: one pipeline per file), the tools take
# turns within every repetition, and the table gives medians of wall and CPU time per file, peak
# memory, output bytes, PSNR against a float Lanczos reduction where quality matters, and
# pictavo's ratio to the best peer.
#
#   bench/peers_bench.sh [CORPUS_DIR]     (default ~/.cache/pictavo/photos, built on first use)
#   REPEAT=7 bench/peers_bench.sh         (repetitions, default 5)
#   CASES="same gif640" bench/peers_bench.sh
#   PICTAVO_CONVERT=/path/to/pictavo-convert bench/peers_bench.sh   (another build)
#
# Needs `scripts/setup.sh bench`. Single-threaded peers: VIPS_CONCURRENCY=1,
# MAGICK_THREAD_LIMIT=1, OMP_NUM_THREADS=1 (vips still overlaps reading and writing on a second
# thread; its CPU column shows it).
set -euo pipefail
# The small-file batch: 100 photos of about 0.2 megapixels, made once per run from the corpus.
make_small() {
  mkdir -p "$out/small-src"
  local i=0
  for p in "$corpus"/jpeg12/*.jpg; do
    for k in 1 2 3 4 5; do
      djpeg -scale 1/8 "$p" | cjpeg -quality 90 >"$out/small-src/s$(printf %03d $i)_$k.jpg"
    done
    i=$((i + 1))
  done
}

# Per case: the input files, the output format (extension), the target width ("same", a pixel
# width or a percentage), the JPEG size hint for the peers that take one (twice the target), the
# DCT scale of the floor ("-" when the case has no floor), and whether PSNR is measured.
case_inputs() {
  case $1 in
    jpeg1024) ls "$corpus"/jpeg12/*.jpg ;;
    huge1024) ls "$corpus"/huge/*.jpg ;;
    same | png50 | tiff50) ls "$corpus"/jpeg12/*.jpg | head -10 ;;
    gif640) ls "$corpus"/jpeg24/*_24mp.jpg ;;
    png2jpeg) ls "$corpus"/png/rgb8_*.png "$corpus"/png/graya8_*.png ;;
    small) ls "$out"/small-src/*.jpg ;;
  esac
}
case_title() {
  case $1 in
    jpeg1024) echo "12 MP JPEG -> 1024 wide JPEG" ;;
    huge1024) echo "100 MP JPEG -> 1024 wide JPEG" ;;
    same) echo "12 MP JPEG -> JPEG, same size" ;;
    gif640) echo "24 MP JPEG -> 640 wide GIF" ;;
    png50) echo "12 MP JPEG -> PNG at 50 %" ;;
    tiff50) echo "12 MP JPEG -> TIFF at 50 %" ;;
    png2jpeg) echo "PNG (3-7 MP, no alpha) -> 1024 wide JPEG" ;;
    small) echo "0.2 MP JPEG -> 256 wide JPEG, 100 files" ;;
  esac
}
# ext width hint floor-scale psnr
case_shape() {
  case $1 in
    jpeg1024) echo "jpg 1024 2048 1/4 yes" ;;
    huge1024) echo "jpg 1024 2048 1/8 no" ;;
    same) echo "jpg same - 1/1 no" ;;
    gif640) echo "gif 640 1280 - yes" ;;
    png50) echo "png 50% - - no" ;;
    tiff50) echo "tif 50% - - no" ;;
    png2jpeg) echo "jpg 1024 - - no" ;;
    small) echo "jpg 256 512 1/2 no" ;;
  esac
}

# A width as ImageMagick's geometry: a percentage scales both sides, pixels fix the width.
geometry() { if [[ $1 == *% ]]; then echo "$1"; else echo "$1x"; fi; }

# Runs TOOL on the case's files into DIR.
run_tool() {
  local tool=$1 dir=$2 ext=$3 width=$4 hint=$5 scale=$6
  shift 6
  local fmt=${ext/jpg/jpeg}
  fmt=${fmt/tif/tiff}
  case $tool in
    pictavo)
      local size=(-W "$width" -k)
      [ "$width" = same ] && size=(-W 100% -H 100%)
      "$cli" -q -j 1 --overwrite -o "$dir" -f "$fmt" "${size[@]}" "$@" ;;
    vips)
      local opts=""
      [ "$ext" = jpg ] && opts="[Q=75]"
      if [[ $width == *% ]]; then
        # vipsthumbnail takes pixels: one process per source width (SOURCE_WIDTHS, measured
        # before the clock starts, one per file).
        local widths=($SOURCE_WIDTHS) w
        for w in $(printf '%s\n' "${widths[@]}" | sort -u); do
          local group=() i
          for i in "${!widths[@]}"; do
            [ "${widths[$i]}" = "$w" ] && group+=("${@:$((i + 1)):1}")
          done
          vipsthumbnail --no-rotate --size "$((w * ${width%\%} / 100))x" -o "$dir/%s.$ext$opts" "${group[@]}"
        done
      else
        local vsize=${width}x
        [ "$width" = same ] && vsize='100000x100000>'
        vipsthumbnail --no-rotate --size "$vsize" -o "$dir/%s.$ext$opts" "$@"
      fi ;;
    im)
      local args=(-path "$dir" -format "$ext" -quality 75)
      [ "$hint" != - ] && args+=(-define "jpeg:size=${hint}x1")
      [ "$width" != same ] && args+=(-resize "$(geometry "$width")")
      "$IM" "${args[@]}" "$@" ;;
    gm)
      # GraphicsMagick puts the whole input path under -output-directory: give it names.
      local src
      src=$(dirname "$1")
      local names=()
      for f in "$@"; do names+=("$(basename "$f")"); done
      local args=(-output-directory "$dir" -format "$ext" -quality 75)
      [ "$hint" != - ] && args+=(-size "${hint}x1")
      [ "$width" != same ] && args+=(-resize "$(geometry "$width")")
      (cd "$src" && gm mogrify "${args[@]}" "${names[@]}") ;;
    pillow)
      "$PY" "$root/bench/pillow_convert.py" "$fmt" "$width" "$dir" "$@" ;;
    floor)
      for f in "$@"; do
        djpeg -scale "$scale" "$f" | cjpeg -quality 75 >"$dir/$(basename "${f%.*}").jpg"
      done ;;
  esac
}


# One timed run: the script calls itself under /usr/bin/time.
if [ "${1:-}" = --run ]; then
  shift
  run_tool "$@"
  exit
fi

root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$HOME/.cache/pictavo/photos}
repeat=${REPEAT:-5}
cases=${CASES:-"jpeg1024 huge1024 same gif640 png50 tiff50 png2jpeg small"}
build=${PICTAVO_BUILD_DIR:-$root/build-bench}
"$root/scripts/setup.sh" bench >/dev/null
[ -d "$corpus/jpeg12" ] || "$root/bench/make-corpus.sh" "$corpus"
cli=${PICTAVO_CONVERT:-}
if [ -z "$cli" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF >/dev/null
  cmake --build "$build" --target pictavo-convert -j 2 >/dev/null
  cli=$build/cli/pictavo-convert
fi
IM=/usr/bin/mogrify-im6.q16
[ -x "$IM" ] || IM=/usr/bin/mogrify
PY=/usr/bin/python3
export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 cli IM PY root


out=$(mktemp -d /tmp/pictavo-peers-XXXXXX)
trap 'rm -rf "$out"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "-"; else printf "%.1f", (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

printf 'peers_bench: %s, %d repetitions, %s processors, load %s\n' "$(date -u +%FT%TZ)" \
  "$repeat" "$(getconf _NPROCESSORS_ONLN)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %-8s %9s %9s %8s %10s %8s %7s %8s\n' case tool "wall ms" "CPU ms" "RSS MB" \
  "out KB" PSNR specks "wall/best"
for c in $cases; do
  [ "$c" = small ] && [ ! -d "$out/small-src" ] && make_small
  mapfile -t files < <(case_inputs "$c")
  n=${#files[@]}
  read -r ext width hint scale psnr <<<"$(case_shape "$c")"
  SOURCE_WIDTHS=""
  [[ $width == *% ]] && SOURCE_WIDTHS=$(for f in "${files[@]}"; do vipsheader -f width "$f"; done | tr '\n' ' ')
  export SOURCE_WIDTHS
  tools=(pictavo vips im gm pillow)
  [ "$scale" != - ] && tools+=(floor)
  rm -f "$out"/*.times
  for _ in $(seq "$repeat"); do
    for t in "${tools[@]}"; do
      rm -rf "$out/$t" && mkdir -p "$out/$t"
      t0=$(date +%s%N)
      /usr/bin/time -f '%U %S %M' -o "$out/rusage" \
        "$0" --run "$t" "$out/$t" "$ext" "$width" "$hint" "$scale" "${files[@]}" >/dev/null 2>"$out/stderr" ||
        { echo "failed: $t on $c:" >&2; cat "$out/stderr" >&2; exit 1; }
      t1=$(date +%s%N)
      read -r u s m <"$out/rusage"
      awk -v w="$((t1 - t0))" -v u="$u" -v s="$s" -v m="$m" -v n="$n" \
        'BEGIN {printf "%.3f %.3f %.1f\n", w / 1e6 / n, (u + s) * 1000 / n, m / 1024}' >>"$out/$t.times"
    done
  done
  declare -A wall=() cpu=() rss=() kb=() q=() sp=()
  for t in "${tools[@]}"; do
    wall[$t]=$(cut -d' ' -f1 "$out/$t.times" | median)
    cpu[$t]=$(cut -d' ' -f2 "$out/$t.times" | median)
    rss[$t]=$(cut -d' ' -f3 "$out/$t.times" | median)
    kb[$t]=$(du -k -c "$out/$t"/* | tail -1 | cut -f1)
    q[$t]=- sp[$t]=-
  done
  if [ "$psnr" = yes ]; then
    # PSNR (mean) and specks (sum) over the first three files of the case; the reference of a
    # file is computed once for all tools' outputs of it.
    qtools=()
    for t in "${tools[@]}"; do [ "$t" != floor ] && qtools+=("$t"); done
    for f in "${files[@]:0:3}"; do
      b=$(basename "${f%.*}")
      outputs=()
      for t in "${qtools[@]}"; do outputs+=("$out/$t/$b.$ext"); done
      "$PY" "$root/bench/quality.py" "$f" "${outputs[@]}"
    done | sed "s|$out/||" >"$out/quality"
    for t in "${qtools[@]}"; do
      q[$t]=$(awk -v t="$t" 'index($3, t "/") == 1 {s += $1; n++} END {printf "%.2f", s / n}' "$out/quality")
      sp[$t]=$(awk -v t="$t" 'index($3, t "/") == 1 {s += $2} END {printf "%d", s}' "$out/quality")
    done
  fi
  best=""
  for t in "${tools[@]}"; do
    [ "$t" = pictavo ] && continue
    if [ -z "$best" ] || awk -v a="${wall[$t]}" -v b="$best" 'BEGIN {exit !(a < b)}'; then
      best=${wall[$t]}
    fi
  done
  echo "== $c: $(case_title "$c") ($n files)"
  for t in "${tools[@]}"; do
    ratio=$(awk -v a="${wall[$t]}" -v b="$best" 'BEGIN {printf "%.2f", a / b}')
    printf '%-10s %-8s %9s %9s %8s %10s %8s %7s %8s\n' "$c" "$t" "${wall[$t]}" "${cpu[$t]}" \
      "${rss[$t]}" "${kb[$t]}" "${q[$t]}" "${sp[$t]}" "$ratio"
  done
  unset wall cpu rss kb q sp
done

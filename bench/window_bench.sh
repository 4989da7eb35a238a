#!/usr/bin/env bash
# The window's run against the command line: the same photos (12 MP JPEG -> 1024 wide JPEG with
# EXIF) converted by a batch run of the real main window on the offscreen platform and by
# `pictavo-convert`, each at its default (as many files at once as processors) and at one file
# at a time (the window with PICTAVO_JOBS=1, the command line with -j 1), alternated, medians of
# the repetitions, wall time beside CPU time (user + sys of the whole process). Also the
# window's worst answer to a call posted from another thread during its runs, and the peak
# memory of the window converting copies of the 100-megapixel photo at its default and at 1.
# Targets: the window within 10 % of the command line at the defaults, at least 1.8x faster than
# its one-file run (on a machine with two cores or more), within 5 % of `-j 1` at one file;
# every answer within 50 ms; the 100-megapixel run under K x 64 MB above the one-file run's.
#
#   bench/window_bench.sh [CORPUS_DIR]      (default ~/.cache/pictavo/photos, the test
#                                            command's corpus, built on first use)
#   REPEAT=5 bench/window_bench.sh          (repetitions, default 3)
#
# Needs GNU time (`scripts/setup.sh bench`).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
default=$HOME/.cache/pictavo/photos
corpus=${1:-$default}
repeat=${REPEAT:-3}
build=${PICTAVO_BUILD_DIR:-$root/build-bench}
[ -d "$corpus/jpeg12" ] || "$root/bench/make-corpus.sh" "$corpus"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF >/dev/null
cmake --build "$build" --target pictavo-convert window_run_bench -j 2 >/dev/null
cli=$build/cli/pictavo-convert
window=$build/bench/window_run_bench

out=$(mktemp -d /tmp/pictavo-window-bench-XXXXXX)
trap 'rm -rf "$out"' EXIT
mapfile -t photos < <(ls "$corpus"/jpeg12/*.jpg)
n=${#photos[@]}
[ "$n" -gt 0 ] || { echo "no photos in $corpus/jpeg12" >&2; exit 1; }
k=$(nproc)

median() { sort -n | awk -v f="${1:-%.1f}" '{a[NR]=$1} END {printf f, (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# One timed run of "$@" into a fresh output folder: appends "wall_ms cpu_s peak_mb" to $out/$1.
# For the window, wall is its own click-to-completion time; its worst answer goes to
# $out/worst-$1.
timed() {
  local name=$1
  shift
  rm -rf "$out/run" && mkdir -p "$out/run"
  /usr/bin/time -f '%e %U %S %M' -o "$out/time" "$@" >"$out/line" 2>/dev/null \
    || { echo "$name failed" >&2; exit 1; }
  read -r elapsed user sys peak <"$out/time"
  local wall
  wall=$(awk -v e="$elapsed" 'BEGIN {printf "%.1f", e * 1000}')
  if grep -q '^run_ms' "$out/line"; then
    wall=$(awk '{print $2}' "$out/line")
    awk '{print $4}' "$out/line" >>"$out/worst-$name"
  fi
  awk -v w="$wall" -v u="$user" -v s="$sys" -v p="$peak" \
    'BEGIN {printf "%s %.2f %.1f\n", w, u + s, p / 1024}' >>"$out/$name"
}

cli_run=("$cli" -q --overwrite -o "$out/run" -k -W 1024)
window_run=(env QT_QPA_PLATFORM=offscreen "$window" "$out/run" 1024)
one=(env PICTAVO_JOBS=1)

echo "load before: $(uptime)"
# Alternated, so that all four meet the machine in the same state.
for _ in $(seq "$repeat"); do
  timed cli "${cli_run[@]}" "${photos[@]}"
  timed window "${window_run[@]}" "${photos[@]}"
  timed cli1 "${cli_run[@]}" -j 1 "${photos[@]}"
  timed window1 "${one[@]}" "${window_run[@]}" "${photos[@]}"
done

# Copies of the 100-megapixel photo under their own names: peak memory at K and at 1.
huge=$corpus/huge/h01_kleiber_100mp.jpg
if [ -f "$huge" ]; then
  mkdir -p "$out/huge"
  for i in $(seq $((k * 2))); do ln -sf "$huge" "$out/huge/h$i.jpg"; done
  timed hugek "${window_run[@]}" "$out"/huge/*.jpg
  timed huge1 "${one[@]}" "${window_run[@]}" "$out"/huge/*.jpg
fi
echo "load after: $(uptime)"

col() { awk -v c="$2" '{print $c}' "$out/$1" | median "${3:-%.1f}"; }
echo "== $n photos of 12 megapixels -> 1024 wide JPEG with EXIF (medians of $repeat, alternated; $k processors)"
printf '  %-52s %9s %9s\n' "" "wall ms" "cpu s"
for row in "cli:pictavo-convert (default jobs, whole process)" \
  "window:window run, K = $k (click to completion)" \
  "cli1:pictavo-convert -j 1 (whole process)" \
  "window1:window run, PICTAVO_JOBS=1 (click to completion)"; do
  printf '  %-52s %9s %9s\n' "${row#*:}" "$(col "${row%%:*}" 1)" "$(col "${row%%:*}" 2 %.2f)"
done
awk -v w="$(col window 1)" -v c="$(col cli 1)" -v w1="$(col window1 1)" -v c1="$(col cli1 1)" 'BEGIN {
  printf "  window / command line at the defaults: %.3f (target <= 1.10)\n", w / c
  printf "  window at K = 1 / window at K:        %.2fx (target >= 1.8 with two cores or more)\n", w1 / w
  printf "  window / command line at one file:     %.3f (target <= 1.05)\n", w1 / c1
}'
printf '  worst answer of the window during its runs: %s ms at K = %s, %s ms at 1 (target <= 50)\n' \
  "$(sort -n "$out/worst-window" | tail -1)" "$k" "$(sort -n "$out/worst-window1" | tail -1)"
if [ -f "$out/hugek" ]; then
  echo "== $((k * 2)) copies of the 100-megapixel photo -> 1024 wide JPEG (peak memory of the window)"
  printf '  window run, K = %-3s %8s MB peak, %8s ms\n' "$k" "$(col hugek 3)" "$(col hugek 1)"
  printf '  window run, K = 1   %8s MB peak, %8s ms\n' "$(col huge1 3)" "$(col huge1 1)"
  awk -v a="$(col hugek 3)" -v b="$(col huge1 3)" -v k="$k" \
    'BEGIN {printf "  K files at once cost %.1f MB more than one (target < K x 64 = %d MB)\n", a - b, k * 64}'
fi

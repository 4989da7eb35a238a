#!/usr/bin/env bash
# The window's run against the command line: the same photos (12 MP JPEG -> 1024 wide JPEG with
# EXIF) converted by a batch run of the real main window on the offscreen platform and by
# `pictavo-convert -j 1`, alternated, medians of the repetitions. Also the window's worst answer
# to a call posted from another thread during its runs. Targets: the window within 5 % of the
# command line; every answer within 50 ms.
#
#   bench/window_bench.sh [CORPUS_DIR]      (default ~/.cache/pictavo/photos, the test
#                                            command's corpus, built on first use)
#   REPEAT=5 bench/window_bench.sh          (repetitions, default 3)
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

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {printf "%.1f", (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# Alternated, so that both meet the machine in the same state.
: >"$out/cli" && : >"$out/window" && : >"$out/worst"
for _ in $(seq "$repeat"); do
  rm -rf "$out/run" && mkdir -p "$out/run"
  t0=$(now)
  "$cli" -q -j 1 --overwrite -o "$out/run" -k -W 1024 "${photos[@]}" >/dev/null 2>&1 \
    || { echo "pictavo-convert failed" >&2; exit 1; }
  t1=$(now)
  awk -v t="$((t1 - t0))" 'BEGIN {printf "%.1f\n", t / 1e6}' >>"$out/cli"

  rm -rf "$out/run" && mkdir -p "$out/run"
  line=$(QT_QPA_PLATFORM=offscreen "$window" "$out/run" 1024 "${photos[@]}" 2>/dev/null) \
    || { echo "the window's run failed" >&2; exit 1; }
  awk '{print $2}' <<<"$line" >>"$out/window"
  awk '{print $4}' <<<"$line" >>"$out/worst"
done

cli_ms=$(median <"$out/cli")
window_ms=$(median <"$out/window")
worst=$(sort -n "$out/worst" | tail -1)
echo "== $n photos of 12 megapixels -> 1024 wide JPEG with EXIF (medians of $repeat, alternated)"
printf '  %-40s %9s ms\n' "pictavo-convert -j 1 (whole process)" "$cli_ms" \
  "window run (click to completion)" "$window_ms"
awk -v w="$window_ms" -v c="$cli_ms" 'BEGIN {printf "  window / command line: %.3f (target <= 1.05)\n", w / c}'
printf '  worst answer of the window during its runs: %s ms (target <= 50)\n' "$worst"

#!/usr/bin/env bash
# The file list with many files: ROWS rows (default 10,000) added through the main window's
# add-files command, then sorted by each column in both directions (the list's status, name and
# path, and added columns of ISO dates, dates in the user's locale's long format, and numbers).
# Medians of the repetitions, wall and CPU time (user + system) per step. Target: each add and
# each sort under 500 ms of wall time.
#
#   bench/sort_bench.sh [ROWS]                 (the window program built in build-bench, Release)
#   REPEAT=9 bench/sort_bench.sh               (repetitions, default 5)
#   PICTAVO_BUILD_DIR=DIR bench/sort_bench.sh  (an existing build folder, kept as configured)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rows=${1:-10000}
repeat=${REPEAT:-5}
build=${PICTAVO_BUILD_DIR:-$root/build-bench}
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF >/dev/null
cmake --build "$build" --target sort_run_bench -j 2 >/dev/null
bench=$build/bench/sort_run_bench

out=$(mktemp -d /tmp/pictavo-sort-bench-XXXXXX)
trap 'rm -rf "$out"' EXIT
echo "load before: $(uptime | sed 's/.*load average: //')"
for i in $(seq "$repeat"); do
  QT_QPA_PLATFORM=offscreen "$bench" "$rows" >"$out/run$i" 2>/dev/null ||
    { echo "sort_run_bench failed" >&2; exit 1; }
done
echo "load after:  $(uptime | sed 's/.*load average: //')"
grep '^#' "$out/run1" | sed 's/^# /  /'

median() { sort -n | awk '{a[NR]=$1} END {printf "%.1f", (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
echo "== $rows rows, medians of $repeat runs (ms)"
printf '  %-22s %9s %9s\n' step wall cpu
over=0
for step in $(grep -v '^#' "$out/run1" | awk '{print $1}'); do
  wall=$(cat "$out"/run* | awk -v s="$step" '$1 == s {print $2}' | median)
  cpu=$(cat "$out"/run* | awk -v s="$step" '$1 == s {print $3}' | median)
  mark=""
  case $step in add_files | sort_*)
    awk -v w="$wall" 'BEGIN {exit !(w >= 500)}' && { mark="  over 500 ms"; over=1; } ;;
  esac
  printf '  %-22s %9s %9s%s\n' "$step" "$wall" "$cpu" "$mark"
done
[ "$over" -eq 0 ] && echo "  every add and sort under 500 ms" || echo "  some step over 500 ms"

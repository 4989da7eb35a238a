#!/usr/bin/env bash
# Folder-tree benchmark: a library of 2,000 photos of 640x480 in nested folders (bench/make-tree.sh)
# made 320 wide JPEG by
#   - pictavo-convert -r at its default jobs (and at -j 1, for the cost per processor),
#   - find | xargs -P2 vipsthumbnail (100 names per process),
#   - GNU parallel running pictavo-convert -j 1 once per file,
# run in turns so that a change of load hits all alike. Prints the median wall time and CPU time
# (user+sys, children included) of REPEAT runs, the photos per second, and the start-up time of
# one pictavo-convert process (--version, the mean of STARTS runs).
#
#   bench/tree_bench.sh [TREE_DIR]     (default ~/.cache/pictavo/tree640, made on first use)
#   REPEAT=5 STARTS=500 bench/tree_bench.sh
#
# Needs `scripts/setup.sh bench` (vipsthumbnail, GNU parallel, GNU time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-$HOME/.cache/pictavo/tree640}
repeat=${REPEAT:-5}
starts=${STARTS:-300}
build=${PICTAVO_BUILD_DIR:-$root/build-bench}
"$root/scripts/setup.sh" bench >/dev/null
"$root/bench/make-tree.sh" "$tree" 2000
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF >/dev/null
cmake --build "$build" --target pictavo-convert -j 2 >/dev/null
cli=$build/cli/pictavo-convert

work=$(mktemp -d /tmp/pictavo-tree-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export PARALLEL_HOME=$work/parallel-home
n=$(find "$tree" -type f -name '*.jpg' | wc -l)

declare -A commands=(
  [ours]="$(printf %q "$cli") -q -r --overwrite -o @OUT@ -k -W 320 $(printf %q "$tree")"
  [ours-j1]="$(printf %q "$cli") -q -j 1 -r --overwrite -o @OUT@ -k -W 320 $(printf %q "$tree")"
  [vips]="find $(printf %q "$tree") -type f -name '*.jpg' -print0 |
    xargs -0 -P2 -n 100 vipsthumbnail --size 320x -o '@OUT@/%s.jpg[Q=75]'"
  [parallel]="find $(printf %q "$tree") -type f -name '*.jpg' -print0 |
    parallel --will-cite -0 $(printf %q "$cli") -q -j 1 --overwrite -o @OUT@ -k -W 320 {}"
)
order=(ours vips parallel ours-j1)

# One run of a command into a fresh folder: appends "wall cpu" to $work/NAME.
run() {
  local name=$1 out=$work/out
  rm -rf "$out" && mkdir "$out"
  /usr/bin/time -f '%e %U %S' -o "$work/time" bash -c "${commands[$name]//@OUT@/$out}" >/dev/null
  local made
  made=$(find "$out" -type f -name '*.jpg' | wc -l)
  [ "$made" -eq "$n" ] || { echo "$name wrote $made files of $n" >&2; exit 1; }
  awk '{printf "%.2f %.2f\n", $1, $2 + $3}' "$work/time" >>"$work/$name"
}
median() { sort -n | awk '{a[NR]=$1} END {printf "%.2f", (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

echo "== $n photos of 640x480 in $(find "$tree" -mindepth 1 -type d | wc -l) folders -> 320 wide JPEG"
echo "   $(nproc) processors; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < repeat; r++)); do
  for name in "${order[@]}"; do run "$name"; done
done
printf '  %-46s %9s %9s %9s\n' "" "wall s" "cpu s" "photos/s"
for name in "${order[@]}"; do
  wall=$(cut -d' ' -f1 "$work/$name" | median)
  cpu=$(cut -d' ' -f2 "$work/$name" | median)
  label=${name/ours-j1/pictavo-convert -r -j 1}
  label=${label/ours/pictavo-convert -r (default jobs)}
  label=${label/vips/find | xargs -P2 vipsthumbnail}
  label=${label/parallel/parallel pictavo-convert -j 1 per file}
  printf '  %-46s %9s %9s %9.0f\n' "$label" "$wall" "$cpu" "$(awk -v n="$n" -v w="$wall" 'BEGIN {print n / w}')"
done

# Start-up: the whole life of a process that does nothing but answer --version, wall and CPU
# time per process, beside the same loop of /bin/true.
per_start() {  # per_start PROGRAM ARGS...: "wall-ms cpu-ms" per process
  /usr/bin/time -f '%e %U %S' -o "$work/time" bash -c \
    'for ((i = 0; i < '"$starts"'; i++)); do "$@" >/dev/null; done' bash "$@"
  awk -v s="$starts" '{printf "%.2f %.2f\n", $1 * 1000 / s, ($2 + $3) * 1000 / s}' "$work/time"
}
read -r ours_wall ours_cpu < <(per_start "$cli" --version)
read -r true_wall true_cpu < <(per_start /bin/true)
printf '  start-up, per process: pictavo-convert --version %s ms wall, %s ms CPU;' "$ours_wall" "$ours_cpu"
printf ' /bin/true %s ms wall, %s ms CPU\n' "$true_wall" "$true_cpu"
echo "   load after: $(cut -d' ' -f1-3 /proc/loadavg)"

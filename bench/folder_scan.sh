#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The folder scan ("Add All MP3 File(s) In Folder", extension "*") into the list,
# against `find DIR -type f`, on a tree of 100,000 files in 1,000 folders. Prints
# each run, the ratio of the medians (target: at most 5), the peak resident memory
# with every entry listed (target: at most 150 MB) and how often the window
# repainted during the scan.
#   bench/folder_scan.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
bin="$build/program/bench_folderscan"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
for a in $(seq -w 0 9); do
    mkdir -p "$tree/group $a"
    (cd "$tree/group $a" && touch track_{00..99}.mp3)
    for b in $(seq -w 1 99); do
        mkdir -p "$tree/group $a/album $b"
        (cd "$tree/group $a/album $b" && touch track_{00..99}.mp3)
    done
done
echo "tree: $(find "$tree" -type d | wc -l) folders (with the top), $(find "$tree" -type f | wc -l) files"

now() { date +%s.%N; }
median() { sort -n | awk '{a[NR]=$1} END{print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

scan_times=()
find_times=()
for r in $(seq 1 "$runs"); do
    read -r t entries peak paints < <("$bin" "$tree" 2>/dev/null)
    s=$(now); find "$tree" -type f >/dev/null; e=$(now)
    f=$(awk -v a="$s" -v b="$e" 'BEGIN{printf "%.3f", b - a}')
    scan_times+=("$t")
    find_times+=("$f")
    echo "run $r: scan $t s ($entries entries, peak $((peak / 1024)) MB, $paints repaints), find $f s"
done
scan=$(printf '%s\n' "${scan_times[@]}" | median)
fnd=$(printf '%s\n' "${find_times[@]}" | median)
awk -v a="$scan" -v f="$fnd" -v p="$peak" \
    'BEGIN{printf "median: scan %.3f s, find %.3f s, ratio %.1f (target <= 5); peak %.0f MB (target <= 150)\n", a, f, a / f, p / 1024}'

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The analysis of a 4-minute MP3 (`pelloran-convert --analyse`, the cache empty each
# time) against ffmpeg decoding the same file (`ffmpeg -i FILE -f null -`). Each
# analysis is timed right next to its ffmpeg run (in alternating order) and the
# ratio of that pair is taken. Prints each pair, the median ratio (target: at most
# 1.3) and the time of a second look at the unchanged file (from the cache).
#   bench/analysis.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(dirname "$0")
. "$here/common.sh"
build=${1:-build}
runs=${2:-5}
bin="$build/program/pelloran-convert"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
song="$work/song.mp3"
make_song "$song"

timed() { local s; s=$(now); "$@" >/dev/null 2>&1; elapsed "$s" "$(now)"; }
analyse() { XDG_CACHE_HOME="$work/cache-$1" "$bin" --analyse "$song"; }

ratios=()
for r in $(seq 1 "$runs"); do
    if ((r % 2)); then
        a=$(timed analyse "$r"); f=$(timed ffmpeg -nostdin -i "$song" -f null -)
    else
        f=$(timed ffmpeg -nostdin -i "$song" -f null -); a=$(timed analyse "$r")
    fi
    ratio=$(awk -v a="$a" -v f="$f" 'BEGIN{printf "%.3f", a / f}')
    ratios+=("$ratio")
    echo "run $r: analysis ${a} s, ffmpeg -f null ${f} s, ratio $ratio"
done
echo "median ratio, analysis / decode: $(printf '%s\n' "${ratios[@]}" | median) (target: at most 1.3)"
echo "second look (from the cache): $(timed analyse 1) s"
echo "result: $(analyse 1)"

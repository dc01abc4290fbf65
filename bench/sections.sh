#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sections with pelloran-convert:
# 1. a 40-second section from the middle of a 10-minute song against converting the
#    whole song with pelloran-convert (target: at most 0.15 times), and against the
#    same ffmpeg command with `-ss S -t 40` before the input, run by hand (target: at
#    most 1.1 times);
# 2. `--start best --length 40` for ten 4-minute songs, each analysed first (no
#    analysis kept from an earlier run), against `xargs -P` (one per processor) of plain
#    whole-song conversions of the same songs (target: faster).
# Each program run is timed right next to what it is compared with (in alternating
# order) and the ratio of that pair is taken. Prints each pair and the median ratios.
#   bench/sections.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(dirname "$0")
. "$here/common.sh"
build=${1:-build}
runs=${2:-3}
bin="$build/program/pelloran-convert"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out" "$work/out-hand" "$work/out-best" "$work/out-xargs"
export XDG_CACHE_HOME="$work/cache"

long="$work/long.mp3"
song "$long" 600 1
for i in $(seq -w 1 10); do
    song "$work/in/song $i.mp3" 240 "$((10#$i))"
done
encoder=$(aac_encoder)

timed() { local s; s=$(now); "$@" >/dev/null 2>&1; elapsed "$s" "$(now)"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.3f", a / b}'; }
section() {
    rm -f "$work"/out/*
    "$bin" --bitrate 128k --start 300 --length 40 --output-folder "$work/out" "$long"
}
whole() {
    rm -f "$work"/out/*
    "$bin" --bitrate 128k --output-folder "$work/out" "$long"
}
by_hand() {
    ffmpeg -nostdin -progress pipe:1 -ss 300 -t 40 -i "file:$long" -vn -ac 1 -ab 128k -f ipod \
        -acodec "$encoder" -y "file:$work/out-hand/long.m4r"
}
best() {
    rm -rf "$work"/out-best/* "$XDG_CACHE_HOME/pelloran/analysis"
    "$bin" --start best --length 40 --output-folder "$work/out-best" "$work/in"
}
plain() {
    rm -f "$work"/out-xargs/*
    xargs_pipeline "$work/out-xargs" "$encoder" "$work"/in/*.mp3
}

to_whole=(); to_hand=(); to_xargs=()
for r in $(seq 1 "$runs"); do
    if ((r % 2)); then
        s=$(timed section); w=$(timed whole); h=$(timed by_hand)
        b=$(timed best); x=$(timed plain)
    else
        h=$(timed by_hand); w=$(timed whole); s=$(timed section)
        x=$(timed plain); b=$(timed best)
    fi
    to_whole+=("$(ratio "$s" "$w")"); to_hand+=("$(ratio "$s" "$h")"); to_xargs+=("$(ratio "$b" "$x")")
    echo "run $r: 40 s section $s s, whole song $w s, ffmpeg -ss -t by hand $h s;" \
        "--start best for ten songs $b s, xargs -P whole songs $x s"
done
echo "median ratio, section / whole song: $(printf '%s\n' "${to_whole[@]}" | median) (target: at most 0.15)"
echo "median ratio, section / ffmpeg by hand: $(printf '%s\n' "${to_hand[@]}" | median) (target: at most 1.1)"
echo "median ratio, --start best / xargs -P whole songs ($(nproc) processors): $(printf '%s\n' "${to_xargs[@]}" | median) (target: below 1)"

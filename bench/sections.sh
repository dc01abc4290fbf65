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
# 3. `--start 30 --fade-out 2` (a 40-second section) for four 10-minute songs, which
#    needs only each song's length, against the same sections cut and faded by hand
#    with ffmpeg (one per processor at once), and, with BEFORE set to another
#    pelloran-convert (an earlier build), against that program.
# Each program run is timed right next to what it is compared with (in alternating
# order) and the ratio of that pair is taken; in 3 every program runs under setsid.
# Prints each pair and the median ratios. WHICH is "all" or "known" (3 alone).
#   [BEFORE=OLD_PELLORAN_CONVERT] bench/sections.sh [BUILD_DIR] [RUNS] [WHICH]
set -euo pipefail
here=$(dirname "$0")
. "$here/common.sh"
build=${1:-build}
runs=${2:-3}
which=${3:-all}
before=${BEFORE:-}
bin="$build/program/pelloran-convert"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out" "$work/out-hand" "$work/out-best" "$work/out-xargs"
export XDG_CACHE_HOME="$work/cache"

encoder=$(aac_encoder)
timed() { local s; s=$(now); "$@" >/dev/null 2>&1; elapsed "$s" "$(now)"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.3f", a / b}'; }

# 3: a known start.
mkdir -p "$work/known" "$work/out-known" "$work/out-known-hand"
for i in 1 2 3 4; do
    song "$work/known/long $i.mp3" 600 "$((20 + i))"
done
known() {
    rm -rf "$work"/out-known/* "$XDG_CACHE_HOME/pelloran/analysis"
    setsid -w "$1" --bitrate 128k --start 30 --fade-out 2 --output-folder "$work/out-known" \
        "$work/known" </dev/null
}
cut_one() {
    setsid -w ffmpeg -nostdin -progress pipe:1 -ss 30 -t 40 -i "file:$1" -vn -ac 1 -ab 128k \
        -af "aformat=sample_fmts=fltp:channel_layouts=mono,afade=t=out:st=38:d=2" -f ipod \
        -acodec "$3" -y "file:$2/$(basename "$1" .mp3).m4r" </dev/null >/dev/null 2>&1
}
export -f cut_one
known_by_hand() {
    rm -f "$work"/out-known-hand/*
    printf '%s\0' "$work"/known/*.mp3 | xargs -0 -P "$(nproc)" -n 1 \
        bash -c 'cut_one "$3" "$1" "$2"' _ "$work/out-known-hand" "$encoder"
}
to_known_hand=(); to_before=()
for r in $(seq 1 "$runs"); do
    if ((r % 2)); then
        k=$(timed known "$bin"); h=$(timed known_by_hand)
        [ -z "$before" ] || o=$(timed known "$before")
    else
        [ -z "$before" ] || o=$(timed known "$before")
        h=$(timed known_by_hand); k=$(timed known "$bin")
    fi
    to_known_hand+=("$(ratio "$k" "$h")")
    line="run $r: --start 30 --fade-out 2 for four 10-minute songs $k s, ffmpeg by hand $h s"
    if [ -n "$before" ]; then
        to_before+=("$(ratio "$k" "$o")")
        line+=", $before $o s"
    fi
    echo "$line"
done
echo "median ratio, known start / ffmpeg by hand: $(printf '%s\n' "${to_known_hand[@]}" | median)"
if [ -n "$before" ]; then
    echo "median ratio, known start / $before: $(printf '%s\n' "${to_before[@]}" | median)"
fi
[ "$which" = known ] && exit 0

long="$work/long.mp3"
song "$long" 600 1
for i in $(seq -w 1 10); do
    song "$work/in/song $i.mp3" 240 "$((10#$i))"
done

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

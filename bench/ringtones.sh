#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A cold ringtone run: pelloran-convert --start best --length 40 --fade-out 1
# --loudness -14 over ten 4-minute songs (no analysis kept from an earlier run),
# against what a user would script by hand for the same ringtones: ffmpeg's
# two-pass loudnorm over the section (a first pass that measures it, a second that cuts,
# fades and evens out the section), one song per processor with xargs -P. Every
# ffmpeg of the script runs in a session of its own, as the program's children do,
# so that the scheduler's autogroups favour neither side. Runs alternate in order;
# prints each pair and the median ratio (target: at most 0.5).
#   bench/ringtones.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(dirname "$0")
. "$here/common.sh"
build=${1:-build}
runs=${2:-3}
bin="$build/program/pelloran-convert"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out" "$work/out-hand"
export XDG_CACHE_HOME="$work/cache"
for i in $(seq -w 1 10); do
    song "$work/in/song $i.mp3" 240 "$((10#$i))"
done
encoder=$(aac_encoder)

# two_pass FILE OUT_DIR ENCODER: loudnorm's measuring pass over 40 s from the middle
# of the song, then the same 40 s faded out over the last second and evened out with
# the measured figures.
two_pass() {
    local m base
    m=$(setsid ffmpeg -nostdin -hide_banner -ss 60 -t 40 -i "file:$1" \
        -af loudnorm=I=-14:TP=-1:LRA=11:print_format=json -f null - 2>&1 |
        awk '/input_i/{gsub(/[",]/,"");i=$3} /input_tp/{gsub(/[",]/,"");tp=$3}
             /input_lra/{gsub(/[",]/,"");lra=$3} /input_thresh/{gsub(/[",]/,"");th=$3}
             /target_offset/{gsub(/[",]/,"");off=$3}
             END{printf "measured_I=%s:measured_TP=%s:measured_LRA=%s:measured_thresh=%s:offset=%s", i, tp, lra, th, off}')
    base=$(basename "$1" .mp3)
    setsid ffmpeg -nostdin -ss 60 -t 40 -i "file:$1" -vn \
        -af "loudnorm=I=-14:TP=-1:LRA=11:$m:linear=true,afade=t=out:st=39:d=1" \
        -ac 1 -ab 128k -f ipod -acodec "$3" -y "file:$2/$base.m4r" >/dev/null 2>&1
}
export -f two_pass

program() {
    rm -rf "$work"/out/* "$XDG_CACHE_HOME/pelloran/analysis"
    "$bin" --start best --length 40 --fade-out 1 --loudness -14 --bitrate 128k \
        --output-folder "$work/out" "$work/in"
}
by_hand() {
    rm -f "$work"/out-hand/*
    printf '%s\0' "$work"/in/*.mp3 |
        xargs -0 -P "$(nproc)" -n 1 bash -c 'two_pass "$3" "$1" "$2"' _ "$work/out-hand" "$encoder"
}

timed() { local s; s=$(now); "$@" >/dev/null 2>&1; elapsed "$s" "$(now)"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.3f", a / b}'; }
ratios=()
for r in $(seq 1 "$runs"); do
    if ((r % 2)); then
        p=$(timed program); h=$(timed by_hand)
    else
        h=$(timed by_hand); p=$(timed program)
    fi
    ratios+=("$(ratio "$p" "$h")")
    echo "run $r: pelloran-convert $p s, two-pass loudnorm by hand with xargs -P$(nproc) $h s"
done
echo "median ratio, pelloran-convert / two-pass loudnorm by hand: $(printf '%s\n' "${ratios[@]}" | median) (target: at most 0.5)"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A mixed batch through pelloran-convert at its default: ten clips of 30 seconds and
# one song of 10 minutes listed last, against `xargs -P` (one per processor) of the
# same probe and encoder commands in list order, where the song starts last and
# runs alone at the end. Prints each pair and the median ratio (target: at most
# 0.85).
#   bench/cli_mixed.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(dirname "$0")
. "$here/common.sh"
build=${1:-build}
runs=${2:-3}
bin="$build/program/pelloran-convert"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out-app" "$work/out-shell"
files=()
for i in $(seq -w 1 10); do
    ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=$((300 + 10#$i * 20)):duration=30" \
        -c:a libmp3lame -b:a 128k "$work/in/clip $i.mp3"
    files+=("$work/in/clip $i.mp3")
done
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=220:duration=600" \
    -c:a libmp3lame -b:a 128k "$work/in/zz song.mp3"
files+=("$work/in/zz song.mp3")
encoder=$(aac_encoder)

timed() { local s; s=$(now); "$@" >/dev/null; elapsed "$s" "$(now)"; }
app() { rm -f "$work"/out-app/*; timed "$bin" --output-folder "$work/out-app" "${files[@]}"; }
shell() { rm -f "$work"/out-shell/*; timed xargs_pipeline "$work/out-shell" "$encoder" "${files[@]}"; }

ratios=()
for r in $(seq 1 "$runs"); do
    if ((r % 2)); then
        a=$(app); s=$(shell)
    else
        s=$(shell); a=$(app)
    fi
    ratios+=("$(awk -v x="$a" -v y="$s" 'BEGIN{print x / y}')")
    echo "run $r: pelloran-convert $a s vs xargs -P in list order $s s"
done
m=$(printf '%s\n' "${ratios[@]}" | median)
echo "median ratio: $m (target <= 0.85)"

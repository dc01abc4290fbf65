#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The analysis of songs against ffmpeg decoding them (`ffmpeg -i FILE -f null -`),
# the cache empty each time, every ffmpeg in a session of its own as the program's
# children are, runs in alternating order:
# 1. the analysis a ringtone needs of a 4-minute MP3 (bench_analysis; target: at
#    most 1.0 times the decode), and with the file's own loudness and true peak;
# 2. `pelloran-convert --analyse` of the same song against its decode;
# 3. `pelloran-convert --analyse` of ten 4-minute songs against the ten decodes one
#    after another (target: at most 0.6).
# Prints each pair and the median ratios.
#   bench/analysis.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(dirname "$0")
. "$here/common.sh"
build=${1:-build}
runs=${2:-5}
bin="$build/program/pelloran-convert"
measure="$build/program/bench_analysis"
[ -x "$bin" ] && [ -x "$measure" ] || { echo "build first: $bin or $measure is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ten"
make_song "$work/song.mp3"
for i in $(seq -w 1 10); do
    song "$work/ten/song $i.mp3" 240 "$((10#$i))"
done

echo "1. the analysis in the program:"
"$measure" "$work/song.mp3" "$runs"

timed() { local s; s=$(now); "$@" >/dev/null 2>&1; elapsed "$s" "$(now)"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.3f", a / b}'; }
cold() { rm -rf "$work/cache"; XDG_CACHE_HOME="$work/cache" "$bin" --analyse "$@"; }
decode_all() {
    local f
    for f in "$@"; do
        setsid ffmpeg -nostdin -i "$f" -f null - </dev/null
    done
}
one=(); ten=()
for r in $(seq 1 "$runs"); do
    if ((r % 2)); then
        a=$(timed cold "$work/song.mp3"); d=$(timed decode_all "$work/song.mp3")
        t=$(timed cold "$work/ten"); s=$(timed decode_all "$work"/ten/*.mp3)
    else
        d=$(timed decode_all "$work/song.mp3"); a=$(timed cold "$work/song.mp3")
        s=$(timed decode_all "$work"/ten/*.mp3); t=$(timed cold "$work/ten")
    fi
    one+=("$(ratio "$a" "$d")"); ten+=("$(ratio "$t" "$s")")
    echo "run $r: --analyse of one song $a s, its decode $d s; of ten songs $t s, ten decodes $s s"
done
echo "2. median ratio, --analyse of one song / its decode: $(printf '%s\n' "${one[@]}" | median)"
echo "3. median ratio, --analyse of ten songs / ten decodes: $(printf '%s\n' "${ten[@]}" | median) (target: at most 0.6)"
cold "$work/song.mp3" >/dev/null
again() { XDG_CACHE_HOME="$work/cache" "$bin" --analyse "$work/song.mp3"; }
echo "second look (from the cache): $(timed again) s"

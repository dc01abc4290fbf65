#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# "Start Converting" on a list of 60,000 entries (links to one MP3 of a second,
# in 60 folders): the time from Start until "Stop Converting" is offered (target:
# under 0.5 s) and, with Stop pressed at once, until the end box. Then the same
# song listed 60,000 times, left to run: every entry but one is refused as the
# output of the first, one is converted; the time until Stop is offered and until
# the end box. Then, in a real window under xvfb-run (when it is installed), what the
# user sees: the time from the click until the button is painted reading "Stop
# Converting", and the longest the window could not answer in the five seconds
# after it, while the run is set up and starts (target: both under 0.1 s). Prints
# each run and the medians.
#   bench/start_stop.sh [BUILD_DIR] [RUNS] [ENTRIES]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
entries=${3:-60000}
bin="$build/program/bench_startstop"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=1" \
    -c:a libmp3lame -b:a 128k "$work/song.mp3"
per=$((entries / 60))
mkdir -p "$work/list/folder 01"
for i in $(seq -w 1 "$per"); do
    ln -s ../../song.mp3 "$work/list/folder 01/song $i.mp3"
done
for f in $(seq -w 2 60); do
    cp -a "$work/list/folder 01" "$work/list/folder $f"
done
echo "list: $(find "$work/list" -type l | wc -l) entries"

median() { sort -n | awk '{a[NR]=$1} END{print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

so=(); se=(); ao=(); ae=()
for r in $(seq 1 "$runs"); do
    read -r o e n < <("$bin" stop "$work/list" 2>/dev/null)
    so+=("$o"); se+=("$e")
    read -r o2 e2 n2 < <("$bin" alone "$work/song.mp3" "$entries" 2>/dev/null)
    ao+=("$o2"); ae+=("$e2")
    rm -f "$work/song.m4r"
    echo "run $r: $n entries: Stop offered after $o s, end box (Stop pressed at once) after $e s;" \
        "one song $n2 times: Stop offered after $o2 s, end box after $e2 s"
done
printf 'median: Stop offered after %s s (target < 0.5 s), end box (Stop pressed at once) after %s s; one song listed %s times: Stop offered after %s s, end box after %s s\n' \
    "$(printf '%s\n' "${so[@]}" | median)" "$(printf '%s\n' "${se[@]}" | median)" \
    "$entries" "$(printf '%s\n' "${ao[@]}" | median)" "$(printf '%s\n' "${ae[@]}" | median)"

if command -v xvfb-run >/dev/null; then
    sp=(); sb=()
    for r in $(seq 1 "$runs"); do
        # Results of the run before are not part of the list.
        find "$work/list" -type f -name '*.m4r' -delete
        read -r p b n < <(xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" screen "$work/list" 2>/dev/null)
        sp+=("$p"); sb+=("$b")
        echo "run $r, on screen: $n entries: \"Stop Converting\" painted after $p s; longest busy $b s"
    done
    printf 'median, on screen: "Stop Converting" painted after %s s, window busy at most %s s at a time (targets: under 0.1 s)\n' \
        "$(printf '%s\n' "${sp[@]}" | median)" "$(printf '%s\n' "${sb[@]}" | median)"
else
    echo "xvfb-run is not installed: the on-screen figures are left out"
fi

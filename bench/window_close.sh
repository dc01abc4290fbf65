#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Closing the window (offscreen), from the close to the end of the program: the idle
# window with an empty list, the idle window with a 1-minute song selected and
# analysed, and the window closed while a 10-minute song is being analysed (the
# analysis is cancelled and its thread waited for). Empty analysis cache each run.
# Prints each run and the medians (target for the idle window: under 0.3 s).
#   bench/window_close.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(dirname "$0")
. "$here/common.sh"
build=${1:-build}
runs=${2:-5}
bin="$build/program/bench_windowclose"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_song "$work/one.mp3" 60
make_song "$work/long.mp3" 600

median() { sort -n | awk '{a[NR]=$1} END{print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# close_once ARGS...: the seconds from the close to the end of the process.
close_once() {
    local home closed
    home=$(mktemp -d "$work/home.XXXXXX")
    closed=$(HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
        QT_QPA_PLATFORM=offscreen "$bin" "$@" </dev/null 2>/dev/null)
    awk -v a="$closed" -v b="$(now)" 'BEGIN{printf "%.3f", b - a}'
    rm -rf "$home"
}

for case in empty song analysing; do
    times=()
    for _ in $(seq "$runs"); do
        case $case in
        empty) t=$(close_once) ;;
        song) t=$(close_once "$work/one.mp3") ;;
        analysing) t=$(close_once --analysing "$work/long.mp3") ;;
        esac
        times+=("$t")
        echo "$case: $t s"
    done
    echo "median, $case: $(printf '%s\n' "${times[@]}" | median) s"
done

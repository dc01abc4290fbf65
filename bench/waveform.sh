#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's waveform of a 4-minute MP3 (stereo, 44.1 kHz) selected in the list,
# offscreen, with an empty analysis cache each run: the time to the first picture
# (the part decoded so far drawn) and to the whole waveform (the analysis finished).
# Prints each run and the medians (targets: at most 0.3 s and at most 0.8 s).
#   bench/waveform.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(dirname "$0")
. "$here/common.sh"
build=${1:-build}
runs=${2:-5}
bin="$build/program/bench_waveform"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
song="$work/song.mp3"
make_song "$song"
echo "$(nproc) processors"
"$bin" "$song" "$runs"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# pelloran-convert on 20 MP3 files of 30 seconds: with one encoder against the
# plain sequential loop of the same probe and encoder commands, and at its default
# (one encoder per processor) against `xargs -P` (one per processor) of the same
# commands. Each program run is timed right next to its shell run (in alternating
# order) and the ratio of that pair is taken, so that a machine that slows down or
# speeds up between runs does not tilt the result. Prints each pair and the median
# ratios (targets: at most 1.05 with --jobs 1, at most 1.02 at the default).
#   bench/cli_jobs.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(dirname "$0")
. "$here/common.sh"
build=${1:-build}
runs=${2:-5}
bin="$build/program/pelloran-convert"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out-1" "$work/out-n" "$work/out-loop"
make_inputs "$work/in"
encoder=$(aac_encoder)

timed() { local s; s=$(now); "$@" >/dev/null; elapsed "$s" "$(now)"; }
loop_once() { rm -f "$work"/out-loop/*; timed shell_loop "$work/in" "$work/out-loop" "$encoder"; }
xargs_once() {
    rm -f "$work"/out-loop/*
    timed xargs_pipeline "$work/out-loop" "$encoder" "$work"/in/*.mp3
}

# pair RUN SHELL_FUNCTION OUT_DIR ARGS...: the program and the shell run, one right
# after the other.
pair() {
    local r=$1 shell=$2 out=$3 p l
    shift 3
    rm -f "$out"/*
    if ((r % 2)); then
        p=$(timed "$bin" "$@" --output-folder "$out" "$work/in"); l=$($shell)
    else
        l=$($shell); p=$(timed "$bin" "$@" --output-folder "$out" "$work/in")
    fi
    echo "$p $l"
}

one=(); many=()
for r in $(seq 1 "$runs"); do
    read -r a la < <(pair "$r" loop_once "$work/out-1" --jobs 1)
    read -r b lb < <(pair "$r" xargs_once "$work/out-n")
    one+=("$(awk -v p="$a" -v l="$la" 'BEGIN{print p / l}')")
    many+=("$(awk -v p="$b" -v l="$lb" 'BEGIN{print p / l}')")
    echo "run $r: --jobs 1 $a s vs loop $la s; default $b s vs xargs -P $lb s"
done
om=$(printf '%s\n' "${one[@]}" | median)
mm=$(printf '%s\n' "${many[@]}" | median)
awk -v o="$om" -v m="$mm" -v n="$(nproc)" 'BEGIN{
    printf "median ratio: --jobs 1 to the loop %.3f (target <= 1.05); default (%d processors) to xargs -P %.3f (target <= 1.02)\n", o, n, m}'

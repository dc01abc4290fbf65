#!/usr/bin/env bash
# pelloran-convert with one encoder and at its default (one per processor) against a
# plain shell loop of the same probe and encoder commands, on 20 MP3 files of 30
# seconds. Each run times the loop right next to each program run (in alternating
# order) and takes the ratio of that pair, so that a machine that slows down or
# speeds up between runs does not tilt the result. Prints each pair and the median
# ratios (targets on a 2-core machine: at most 1.05 with --jobs 1, at most 0.6 at
# the default).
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

# pair RUN OUT_DIR ARGS...: the program and the loop, one right after the other.
pair() {
    local r=$1 out=$2 p l
    shift 2
    rm -f "$out"/*
    if ((r % 2)); then
        p=$(timed "$bin" "$@" --output-folder "$out" "$work/in"); l=$(loop_once)
    else
        l=$(loop_once); p=$(timed "$bin" "$@" --output-folder "$out" "$work/in")
    fi
    echo "$p $l"
}

one=(); many=()
for r in $(seq 1 "$runs"); do
    read -r a la < <(pair "$r" "$work/out-1" --jobs 1)
    read -r b lb < <(pair "$r" "$work/out-n")
    one+=("$(awk -v p="$a" -v l="$la" 'BEGIN{print p / l}')")
    many+=("$(awk -v p="$b" -v l="$lb" 'BEGIN{print p / l}')")
    echo "run $r: --jobs 1 $a s vs loop $la s; default $b s vs loop $lb s"
done
om=$(printf '%s\n' "${one[@]}" | median)
mm=$(printf '%s\n' "${many[@]}" | median)
awk -v o="$om" -v m="$mm" -v n="$(nproc)" 'BEGIN{
    printf "median ratio to the loop: --jobs 1 %.3f (target <= 1.05), default with %d processors %.3f (target <= 0.6)\n", o, n, m}'

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's conversion run on 20 MP3 files of 30 seconds: at its default (one
# encoder per processor) against `xargs -P` (one per processor) of the same probe
# and encoder commands, and with one encoder against the plain sequential loop.
# Each program run is paired with the shell run timed right beside it (order
# alternated); prints each pair and the median ratios (targets: at most 1.05 and
# at most 1.00).
#   bench/conversion_run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(dirname "$0")
. "$here/common.sh"
build=${1:-build}
runs=${2:-5}
bin="$build/program/bench_conversionrun"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out-app" "$work/out-shell"
make_inputs "$work/in"
encoder=$(aac_encoder)
files=("$work"/in/*.mp3)

app() { rm -f "$work"/out-app/*; "$bin" "$@" "$work/out-app" "${files[@]}" 2>/dev/null; }
timed() { local s; s=$(now); "$@" >/dev/null; elapsed "$s" "$(now)"; }
parallel() { rm -f "$work"/out-shell/*; timed xargs_pipeline "$work/out-shell" "$encoder" "${files[@]}"; }
sequential() { rm -f "$work"/out-shell/*; timed shell_loop "$work/in" "$work/out-shell" "$encoder"; }

# pair RUN SHELL_FUNCTION APP_ARGS...: prints "program shell".
pair() {
    local r=$1 shell=$2 a s
    shift 2
    if ((r % 2)); then
        a=$(app "$@"); s=$($shell)
    else
        s=$($shell); a=$(app "$@")
    fi
    echo "$a $s"
}

many=(); one=()
for r in $(seq 1 "$runs"); do
    read -r a p < <(pair "$r" parallel)
    read -r b l < <(pair "$r" sequential --jobs 1)
    many+=("$(awk -v x="$a" -v y="$p" 'BEGIN{print x / y}')")
    one+=("$(awk -v x="$b" -v y="$l" 'BEGIN{print x / y}')")
    echo "run $r: default $a s vs xargs -P $p s; one encoder $b s vs loop $l s"
done
mm=$(printf '%s\n' "${many[@]}" | median)
om=$(printf '%s\n' "${one[@]}" | median)
awk -v m="$mm" -v o="$om" -v n="$(nproc)" 'BEGIN{
    printf "median ratio: default (%d processors) to xargs -P %.3f (target <= 1.05); one encoder to the loop %.3f (target <= 1.00)\n", n, m, o}'

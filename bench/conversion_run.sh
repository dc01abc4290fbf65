#!/usr/bin/env bash
# The window's conversion run against a plain shell loop of the same probe and
# encoder commands, on 20 MP3 files of 30 seconds. Prints each run's wall time and
# the ratio of the medians (target: at most 1.05).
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
mkdir -p "$work/out-app" "$work/out-loop"
make_inputs "$work/in"
encoder=$(aac_encoder)

run_app() { "$bin" "$work/out-app" "$work"/in/*.mp3 2>/dev/null; }
run_loop() { local s; s=$(now); shell_loop "$work/in" "$work/out-loop" "$encoder"; elapsed "$s" "$(now)"; }

app_times=()
loop_times=()
for r in $(seq 1 "$runs"); do
    rm -f "$work"/out-app/* "$work"/out-loop/*
    # Alternate which goes first, so that neither always meets a warm cache.
    if ((r % 2)); then
        a=$(run_app); l=$(run_loop)
    else
        l=$(run_loop); a=$(run_app)
    fi
    app_times+=("$a")
    loop_times+=("$l")
    echo "run $r: program $a s, shell loop $l s"
done
app=$(printf '%s\n' "${app_times[@]}" | median)
lp=$(printf '%s\n' "${loop_times[@]}" | median)
awk -v a="$app" -v l="$lp" \
    'BEGIN{printf "median: program %.3f s, shell loop %.3f s, ratio %.3f (target <= 1.05)\n", a, l, a / l}'

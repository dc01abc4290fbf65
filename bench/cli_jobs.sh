#!/usr/bin/env bash
# pelloran-convert with one encoder and at its default (one per processor) against a
# plain shell loop of the same probe and encoder commands, on 20 MP3 files of 30
# seconds. Prints each run and both ratios of the medians to the loop (targets on a
# 2-core machine: at most 1.05 with --jobs 1, at most 0.6 at the default).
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

one=(); many=(); loops=()
for r in $(seq 1 "$runs"); do
    rm -f "$work"/out-1/* "$work"/out-n/* "$work"/out-loop/*
    # Rotate the order, so that none of the three always runs first.
    for k in 0 1 2; do
        case $(((r + k) % 3)) in
            0) l=$(timed shell_loop "$work/in" "$work/out-loop" "$encoder") ;;
            1) a=$(timed "$bin" --jobs 1 --output-folder "$work/out-1" "$work/in") ;;
            2) b=$(timed "$bin" --output-folder "$work/out-n" "$work/in") ;;
        esac
    done
    loops+=("$l"); one+=("$a"); many+=("$b")
    echo "run $r: --jobs 1 $a s, default $b s, shell loop $l s"
done
lm=$(printf '%s\n' "${loops[@]}" | median)
om=$(printf '%s\n' "${one[@]}" | median)
mm=$(printf '%s\n' "${many[@]}" | median)
awk -v o="$om" -v m="$mm" -v l="$lm" -v n="$(nproc)" 'BEGIN{
    printf "median: --jobs 1 %.3f s, default (%d processors) %.3f s, shell loop %.3f s\n", o, n, m, l
    printf "ratios to the loop: --jobs 1 %.3f (target <= 1.05), default %.3f (target <= 0.6)\n", o / l, m / l}'

#!/usr/bin/env bash
# The window's conversion run against a plain shell loop of the same probe and
# encoder commands, on 20 MP3 files of 30 seconds. Prints each run's wall time and
# the ratio of the medians (target: at most 1.05).
#   bench/conversion_run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
bin="$build/program/bench_conversionrun"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out-app" "$work/out-loop"
for i in $(seq -w 1 20); do
    ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=$((200 + 10#$i * 20)):duration=30" \
        -c:a libmp3lame -b:a 128k "$work/in/track $i.mp3"
done
encoder=$(ffmpeg -hide_banner -nostdin -encoders 2>/dev/null | awk '$2=="libvo_aacenc"{print $2; exit} $2=="aac"{a=$2} END{if(a)print a}' | head -1)

loop() {
    for f in "$work"/in/*.mp3; do
        rate=$(exiftool "$f" | awk -F': ' '/Audio Bitrate/{split($2,a," "); r=a[1]} END{print r}')
        base=$(basename "$f" .mp3)
        ffmpeg -nostdin -i "file:$f" -vn -ac 1 -ab "${rate:-128}k" -f mp4 -acodec "$encoder" -y \
            "file:$work/out-loop/$base.m4r" 2>/dev/null
    done
}

median() { sort -n | awk '{a[NR]=$1} END{print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.3f", b - a}'; }

app_times=()
loop_times=()
run_app() { "$bin" "$work/out-app" "$work"/in/*.mp3; }
run_loop() { local s; s=$(now); loop; elapsed "$s" "$(now)"; }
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

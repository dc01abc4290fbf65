# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the conversion benchmarks: the 20 input files, the plain shell loop of
# the same probe and encoder commands, and a median.

# make_inputs DIR: 20 MP3 files of 30 seconds, 128 kbps.
make_inputs() {
    mkdir -p "$1"
    for i in $(seq -w 1 20); do
        ffmpeg -nostdin -loglevel error -f lavfi \
            -i "sine=frequency=$((200 + 10#$i * 20)):duration=30" \
            -c:a libmp3lame -b:a 128k "$1/track $i.mp3"
    done
}

# make_song FILE [SECONDS]: one song of four minutes (or SECONDS), as `song` makes it.
make_song() { song "$1" "${2:-240}" 0; }

aac_encoder() {
    ffmpeg -hide_banner -nostdin -encoders 2>/dev/null |
        awk '$2=="libvo_aacenc"{v=$2} $2=="aac"{a=$2} END{print (v ? v : a)}'
}

# convert_one FILE OUT_DIR ENCODER: probe one file and encode it.
convert_one() {
    local rate base
    rate=$(exiftool -s3 -AudioBitrate "$1" | awk '{print $1}')
    base=$(basename "$1" .mp3)
    ffmpeg -nostdin -progress pipe:1 -i "file:$1" -vn -ac 1 -ab "${rate:-128}k" -f ipod \
        -acodec "$3" -y "file:$2/$base.m4r" >/dev/null 2>&1
}
export -f convert_one

# shell_loop IN_DIR OUT_DIR ENCODER: probe and encode each file, one after the other.
shell_loop() {
    local f
    for f in "$1"/*.mp3; do
        convert_one "$f" "$2" "$3"
    done
}

# xargs_pipeline OUT_DIR ENCODER FILE...: the same commands, one file per processor
# at once, started in the order given.
xargs_pipeline() {
    local out=$1 encoder=$2
    shift 2
    printf '%s\0' "$@" | xargs -0 -P "$(nproc)" -n 1 bash -c 'convert_one "$3" "$1" "$2"' _ \
        "$out" "$encoder" 2>/dev/null
}

# song FILE SECONDS SEED: stereo at 44.1 kHz, 192 kbps: chords that change every two
# seconds over pink noise.
song() {
    ffmpeg -nostdin -loglevel error \
        -f lavfi -i "aevalsrc=0.2*sin(2*PI*(220+$3*11+110*mod(floor(t/2)\,4))*t)+0.1*sin(2*PI*330*t)|0.2*sin(2*PI*(277+55*mod(floor(t/2)\,3))*t):s=44100:d=$2" \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.05:sample_rate=44100:duration=$2:seed=$3" \
        -filter_complex "[0][1]amix=inputs=2:normalize=0" -ac 2 -c:a libmp3lame -b:a 192k "$1"
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.3f", b - a}'; }
median() { sort -n | awk '{a[NR]=$1} END{print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

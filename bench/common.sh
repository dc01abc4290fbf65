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

aac_encoder() {
    ffmpeg -hide_banner -nostdin -encoders 2>/dev/null |
        awk '$2=="libvo_aacenc"{v=$2} $2=="aac"{a=$2} END{print (v ? v : a)}'
}

# shell_loop IN_DIR OUT_DIR ENCODER: probe and encode each file, one after the other.
shell_loop() {
    local f rate base
    for f in "$1"/*.mp3; do
        rate=$(exiftool "$f" | awk -F': ' '/Audio Bitrate/{split($2,a," "); r=a[1]} END{print r}')
        base=$(basename "$f" .mp3)
        ffmpeg -nostdin -i "file:$f" -vn -ac 1 -ab "${rate:-128}k" -f mp4 -acodec "$3" -y \
            "file:$2/$base.m4r" 2>/dev/null
    done
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.3f", b - a}'; }
median() { sort -n | awk '{a[NR]=$1} END{print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

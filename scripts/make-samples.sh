#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the example MP3 files of the "Samples" folder from sound synthesized here
# with ffmpeg: three short songs, each with verses and a louder chorus that comes
# back, so that Best Part has a chorus to find and Play something to play. Low bit
# rates keep them small; one is tagged and has a cover picture. Nothing is
# downloaded.
#   scripts/make-samples.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# The sound of a song, as an expression of ffmpeg's aevalsrc. LAYOUT lists its
# sections in order as KIND:SECONDS, KIND one of i (intro), v (verse), c (chorus) and
# o (outro); every section is a whole number of 8-second bars of four chords at
# 120 beats a minute. Verses play C, A minor, F, G; the chorus D, A, B minor, G
# louder, with a melody and the drum on every beat; everything moved by TRANSPOSE
# semitones.
song_expression() {
    local layout=$1 transpose=$2
    local start=0 chorus=0 quiet=0 kind seconds
    for section in $layout; do
        kind=${section%%:*}
        seconds=${section#*:}
        case $kind in
        c) chorus="$chorus+gte(t,$start)*lt(t,$((start + seconds)))" ;;
        i | o) quiet="$quiet+gte(t,$start)*lt(t,$((start + seconds)))" ;;
        esac
        start=$((start + seconds))
    done
    # Stored values: 0 chorus, 1 quiet, 2 chord (0-3), 3 root (MIDI), 4 third,
    # 5 time in the chord, 6 its envelope, 7 time in the beat.
    local e=""
    e+="st(0,gt($chorus,0));st(1,gt($quiet,0));"
    e+="st(2,floor(mod(t,8)/2));"
    e+="st(3,$transpose+if(ld(0),50+7*eq(ld(2),1)-3*eq(ld(2),2)+5*eq(ld(2),3),"
    e+="48-3*eq(ld(2),1)+5*eq(ld(2),2)+7*eq(ld(2),3)));"
    e+="st(4,if(ld(0),4-eq(ld(2),2),4-eq(ld(2),1)));"
    e+="st(5,mod(t,2));"
    e+="st(6,min(1,ld(5)/0.02)*exp(-0.7*ld(5))*min(1,(2-ld(5))/0.08));"
    e+="st(7,mod(t,0.5));"
    # Three tones of the chord with two overtones each.
    local chord=""
    for step in 0 "ld(4)" 7; do
        local f="440*pow(2,(ld(3)+$step-69)/12)"
        chord+="+sin(2*PI*$f*t)+sin(4*PI*$f*t)/4+sin(6*PI*$f*t)/9"
    done
    # The chorus's melody: the chord's notes an octave up, one a beat.
    local beat="floor(mod(t,2)*2)"
    local melody="sin(2*PI*440*pow(2,(ld(3)+12+if(eq($beat,0),0,if(eq($beat,1),ld(4),"
    melody+="if(eq($beat,2),7,12)))-69)/12)*t)*exp(-4*ld(7))"
    e+="if(ld(1),0.07,if(ld(0),0.16,0.10))*ld(6)*(0$chord)"
    e+="+ld(0)*0.12*$melody"
    e+="+(1-ld(1))*if(ld(0),0.45,0.3)*sin(2*PI*55*ld(7))*exp(-18*ld(7))"
    printf '%s' "$e"
}

# NAME LAYOUT TRANSPOSE CHANNELS BITRATE [ffmpeg's output options...], with the
# inputs in extra_inputs after the sound.
extra_inputs=()
song() {
    local name=$1 layout=$2 transpose=$3 channels=$4 rate=$5 seconds=0
    shift 5
    for section in $layout; do
        seconds=$((seconds + ${section#*:}))
    done
    ff -f lavfi -i "aevalsrc='$(song_expression "$layout" "$transpose")':s=44100:c=mono:d=$seconds" \
        "${extra_inputs[@]}" -ac "$channels" -c:a libmp3lame -b:a "$rate" "$@" "$tmp/$name.mp3"
}

# The three at once (each is one long-running ffmpeg).
ff -f lavfi -i "color=c=0x2b6cb0:s=256x256,drawbox=x=64:y=64:w=128:h=128:color=0xffd14d:t=fill" \
    -frames:v 1 "$tmp/cover.png"
pids=()
# A tagged song with a cover picture.
extra_inputs=(-i "$tmp/cover.png")
song "Harbour Lights" "i:8 v:16 c:16 v:16 c:16 o:8" 0 2 96k -map 0:a -map 1:v -c:v png \
    -id3v2_version 3 -metadata title="Harbour Lights" -metadata artist="Pelloran" \
    -metadata album="Samples" -metadata:s:v title="Album cover" \
    -metadata:s:v comment="Cover (front)" &
pids+=($!)
extra_inputs=()
# Mono, at 64 kbps.
song "Paper Kites" "v:16 c:16 v:16 c:16 c:8" 3 1 64k &
pids+=($!)
# Stereo at 48 kbps, in another key.
song "Night Bus" "i:8 v:16 c:16 v:8 c:16 o:8" -2 2 48k &
pids+=($!)
for pid in "${pids[@]}"; do
    wait "$pid"
done

# The folder holds the Samples and nothing else: earlier ones go.
rm -f "$out"/*.mp3
cp "$tmp"/*.mp3 "$out"/

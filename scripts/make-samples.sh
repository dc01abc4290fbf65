#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the example MP3 files of the "Samples" folder from sound synthesized here
# with ffmpeg: short melodies and tones at different bit rates, one with ID3 tags
# and a cover picture. Nothing is downloaded.
#   scripts/make-samples.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# A doorbell: two falling notes with a soft decay, tagged, with a cover picture.
ff -f lavfi -i "color=c=0x2b6cb0:s=256x256,drawbox=x=64:y=64:w=128:h=128:color=0xffd14d:t=fill" \
   -frames:v 1 "$tmp/cover.png"
ff -f lavfi -i "aevalsrc='0.5*sin(2*PI*(if(lt(t,0.6),659.25,523.25))*t)*exp(-3*mod(t,0.6))':s=44100:d=1.8" \
   -i "$tmp/cover.png" -map 0:a -map 1:v -c:a libmp3lame -b:a 128k -c:v png -id3v2_version 3 \
   -metadata title="Doorbell Chime" -metadata artist="Pelloran" -metadata album="Samples" \
   -metadata:s:v title="Album cover" -metadata:s:v comment="Cover (front)" \
   "$tmp/Doorbell Chime.mp3"

# A short arpeggio, mono at 64 kbps.
ff -f lavfi -i "aevalsrc='0.4*sin(2*PI*(440*pow(2,floor(t*4)*4/12))*t)':s=44100:d=2" \
   -ac 1 -c:a libmp3lame -b:a 64k "$tmp/Arpeggio.mp3"

# Three beeps, 192 kbps stereo.
ff -f lavfi -i "aevalsrc='0.4*sin(2*PI*880*t)*lt(mod(t,0.5),0.25)':s=44100:d=1.5" \
   -ac 2 -c:a libmp3lame -b:a 192k "$tmp/Three Beeps.mp3"

cp "$tmp"/*.mp3 "$out"/

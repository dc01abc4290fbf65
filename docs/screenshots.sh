#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the screenshots in docs/ (main-window.png, run.png, end-box.png and
# send-to-phone.png under a virtual display, ringtone-window.png and share-dialog.png
# offscreen) of the window, with the Samples that come with the program (and two long
# songs made here, so that a run is caught half way) and settings of its own.
#   bash scripts/setup --tests && bash docs/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[ -f build/src/gui/libgui.a ] && [ -d build/program/Samples ] ||
    { echo "screenshots: build first (scripts/setup)" >&2; exit 1; }
# A short, fixed folder reads well in the pictures; mkdir fails rather than use one
# that is there already.
work=${TMPDIR:-/tmp}/Pelloran
mkdir -m 700 "$work" || { echo "screenshots: $work exists; remove it first" >&2; exit 1; }
trap 'rm -rf "$work"' EXIT

cmake -S docs/screenshots -B "$work/driver" -DPELLORAN_BUILD="$root/build" >/dev/null
cmake --build "$work/driver" >/dev/null

mkdir -p "$work/Music" "$work/Ringtones" "$work/home/Desktop" "$work/config"
song() {  # NAME FREQUENCY SECONDS RATE
    ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=$2:duration=$3" \
        -c:a libmp3lame -b:a "$4" -y "$work/Music/$1.mp3"
}
cp build/program/Samples/*.mp3 "$work/Music/"
song "Morning Alarm" 523 900 192k
song "Old Phone" 880 600 128k
cat >"$work/config/Quorvane.conf" <<INI
[Pelloran]
Option=1
Option3=True
Option4=False
Output%20Folder=$work/Ringtones/
kbps=128 kbps
Snapshot=x
INI
HOME=$work/home XDG_CONFIG_HOME=$work/config \
    xvfb-run -a -s "-screen 0 1024x768x24" "$work/driver/grab" "$work" "$work"/Music/*.mp3 </dev/null
for shot in main-window run end-box; do
    [ -f "$work/$shot.png" ] || { echo "screenshots: no $shot.png" >&2; exit 1; }
    cp "$work/$shot.png" docs/
done
# The end box of an Android run with a phone within reach: a stand-in
# kdeconnect-cli that lists one, first on PATH.
mkdir -p "$work/phone/bin" "$work/phone/config"
printf '#!/bin/sh\n[ "$1" = --list-available ] && echo "a1b2c3 Pixel 7"\nexit 0\n' \
    >"$work/phone/bin/kdeconnect-cli"
chmod +x "$work/phone/bin/kdeconnect-cli"
sed 's/^Snapshot=x$/Snapshot=x\nOutput%20Format=ogg\nSound%20Kind=Notification/' \
    "$work/config/Quorvane.conf" >"$work/phone/config/Quorvane.conf"
PATH="$work/phone/bin:$PATH" HOME=$work/home XDG_CONFIG_HOME=$work/phone/config \
    xvfb-run -a -s "-screen 0 1024x768x24" "$work/driver/grab" "$work/phone" \
    "$work/Music/Harbour Lights.mp3" "$work/Music/Night Bus.mp3" </dev/null
[ -f "$work/phone/end-box.png" ] || { echo "screenshots: no send-to-phone.png" >&2; exit 1; }
cp "$work/phone/end-box.png" docs/send-to-phone.png
ls docs/*.png
# The window with its Ringtone group, drawn offscreen: the Samples, whose louder
# choruses come back, so that the waveform shows their shape.
mkdir -p "$work/home2" "$work/config2"
# A screen larger than the window, so that it opens at its own size.
echo '{"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1280, "height": 1024}]}' \
    >"$work/screen.json"
HOME=$work/home2 XDG_CONFIG_HOME=$work/config2 XDG_CACHE_HOME="$work/cache" \
    QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json" "$work/driver/ringtone" "$root/docs/ringtone-window.png" \
    "$work/Music/Harbour Lights.mp3" "$work/Music/Paper Kites.mp3" "$work/Music/Night Bus.mp3" </dev/null
ls docs/ringtone-window.png
# The share dialog, drawn offscreen: the iPhone results of the first run shared on
# the local network, with one download listed by the driver itself.
QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json" "$work/driver/share" \
    "$root/docs/share-dialog.png" "$work/Ringtones/"*.m4r </dev/null
ls docs/share-dialog.png

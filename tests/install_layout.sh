#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch prefix and checks what a desktop expects.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
desktop=share/applications/invalid.pelloran.Pelloran.desktop
for f in lib/pelloran/pelloran lib/pelloran/pelloran-convert bin/pelloran bin/pelloran-convert \
         $desktop share/icons/hicolor/scalable/apps/pelloran.svg \
         share/metainfo/invalid.pelloran.Pelloran.metainfo.xml \
         share/man/man1/pelloran.1.gz share/man/man1/pelloran-convert.1.gz; do
    [ -e "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done
ls "$prefix/lib/pelloran/Samples/"*.mp3 >/dev/null
grep -qx 'Exec=pelloran %F' "$prefix/$desktop"
grep -qx 'MimeType=audio/mpeg;audio/mp4;audio/aac;audio/flac;audio/x-wav;audio/ogg;audio/x-vorbis+ogg;audio/x-opus+ogg;audio/x-ms-wma;' "$prefix/$desktop"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/$desktop"
fi
"$prefix/bin/pelloran-convert" --version | grep -q '^pelloran-convert '
# The launcher finds its program folder even through a link.
ln -s "$prefix/bin/pelloran-convert" "$prefix/pc-link"
# (Read whole first: grep -q leaves at its match, and a help text longer than a pipe's
# first write would end the program with SIGPIPE.)
help=$("$prefix/pc-link" --help)
grep -q '^Usage: pelloran-convert' <<<"$help"
echo "install layout: ok"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package into a scratch folder and checks it as apt, a desktop
# and a software centre see it: files and modes, control fields, lintian, the menu
# entry and metainfo as installed, and the installed launcher.
#   tests/package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
id=invalid.pelloran.Pelloran
src=$(cd "$(dirname "$0")/.." && pwd)
arch=$(dpkg --print-architecture)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The tools below leave files in TMPDIR (lintian does): give them one of our own.
export TMPDIR=$tmp/tmp
mkdir "$TMPDIR"
fail() { echo "package: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" </dev/null >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; fail "cpack failed"; }
deb=$tmp/out/pelloran_${version}_$arch.deb
[ -f "$deb" ] || { ls "$tmp/out"; fail "no $(basename "$deb")"; }

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pelloran ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), project: $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = sound ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
# The home page is the build's (none by default).
home=$(sed -n 's/^PELLORAN_HOME_PAGE:STRING=//p' "$build/CMakeCache.txt")
[ "$(field Homepage)" = "$home" ] || fail "Homepage: $(field Homepage), build setting: $home"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || fail "no long description"
depends=$(field Depends | tr ',' '\n' | sed 's/(.*//; s/ //g')
for p in ffmpeg libimage-exiftool-perl libc6 libqt6core6 libqt6widgets6 'fonts-liberation2|fonts-liberation' \
         fonts-dejavu-core xdg-utils; do
    grep -qxF "$p" <<<"$depends" || fail "Depends lacks $p: $(field Depends)"
done

# Contents: everything under /usr and owned by root; programs executable, the rest
# plain readable files; nothing from the build (tests, benchmarks) comes along.
dpkg-deb -c "$deb" >"$tmp/contents"
# Mode, owner and the whole path (names may hold spaces).
awk '{ path = $6; for (i = 7; i <= NF; i++) path = path " " $i; print $1, $2, path }' \
    "$tmp/contents" | sed 's|\./|/|' >"$tmp/list"
if grep -v ' root/root /usr/' "$tmp/list"; then fail "entries above not root-owned under /usr"; fi
if grep -v '^d' "$tmp/list" | grep -v '^-' ; then fail "entries above are not plain files"; fi
if grep '^d' "$tmp/list" | grep -v '^drwxr-xr-x '; then fail "directory modes above"; fi
expect() {  # MODE PATH
    grep -qxF -e "$1 root/root $2" "$tmp/list" || fail "missing $1 $2"
}
for f in /usr/bin/pelloran /usr/bin/pelloran-convert \
         /usr/lib/pelloran/pelloran /usr/lib/pelloran/pelloran-convert; do
    expect -rwxr-xr-x "$f"
done
for f in /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/pelloran.svg \
         /usr/share/man/man1/pelloran.1.gz /usr/share/man/man1/pelloran-convert.1.gz \
         /usr/share/doc/pelloran/copyright /usr/share/doc/pelloran/changelog.gz; do
    expect -rw-r--r-- "$f"
done
programs=$(grep '^-' "$tmp/list" | cut -d' ' -f3- | grep '^/usr/lib/pelloran/[^/]*$' | sort | tr '\n' ' ')
[ "$programs" = "/usr/lib/pelloran/pelloran /usr/lib/pelloran/pelloran-convert " ] ||
    fail "program folder holds: $programs"
grep -q '^-rw-r--r-- root/root /usr/lib/pelloran/Samples/.*\.mp3$' "$tmp/list" || fail "no Samples"

# The files as installed.
root=$tmp/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" </dev/null
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
grep -qF "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $id.desktop"
grep -qF '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
    fail "metainfo names no project_license GPL-3.0-or-later"
grep -qF '<metadata_license>CC0-1.0</metadata_license>' "$metainfo" ||
    fail "metainfo names no metadata_license CC0-1.0"
# The entry a software centre shows: every picture of the README with its caption,
# the developer by id, and the audio types the menu entry opens, no more, no fewer.
for picture in $(grep -o 'docs/[a-z-]*\.png' "$src/README.md" | sort -u); do
    grep -qF "/${picture#docs/}</image>" "$metainfo" || fail "metainfo has no screenshot $picture"
done
[ "$(grep -c '<caption>' "$metainfo")" = "$(grep -c '<image>' "$metainfo")" ] ||
    fail "metainfo has a screenshot without a caption"
grep -q '<developer id="[^"]' "$metainfo" || fail "metainfo names no developer id"
! grep -q '<developer_name>' "$metainfo" || fail "metainfo uses developer_name"
desktop_types=$(sed -n 's/^MimeType=//p' "$root/usr/share/applications/$id.desktop" | tr ';' '\n' |
    sed '/^$/d' | sort)
metainfo_types=$(sed -n 's:.*<mediatype>\(.*\)</mediatype>.*:\1:p' "$metainfo" | sort)
[ "$desktop_types" = "$metainfo_types" ] || fail "desktop entry and metainfo name other audio types"
# The copyright file in Debian's machine-readable form, every file under GPL-3+.
copyright=$root/usr/share/doc/pelloran/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright file is not machine-readable"
[ "$(grep -c '^License: GPL-3+$' "$copyright")" = 2 ] || fail "copyright file: Files: * is not GPL-3+"
grep -qF '/usr/share/common-licenses/GPL-3' "$copyright" || fail "copyright file does not point at GPL-3"
newest=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "newest metainfo release is $newest, project is $version"
gzip -dc "$root/usr/share/doc/pelloran/changelog.gz" >"$tmp/changelog"
logged=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)
[ "$logged" = "$version" ] || fail "newest changelog entry is $logged, project is $version"
# The stripped program starts from the launcher in the /usr layout.
"$root/usr/bin/pelloran-convert" --version </dev/null | grep -qx "pelloran-convert $version" ||
    fail "installed pelloran-convert --version"

# lintian (man pages through groff included): neither errors nor warnings.
# At its pedantic level, no hardening tag either: the programs are built with
# Debian's flags (fortified calls, read-only relocations, immediate binding).
lintian --pedantic --fail-on error,warning "$deb" </dev/null >"$tmp/lintian" 2>&1 ||
    { grep -v '^running with root privileges' "$tmp/lintian"; fail "lintian found the above"; }
if grep 'hardening-' "$tmp/lintian"; then fail "lintian found the hardening tags above"; fi
echo "package: ok, $(stat -c %s "$deb") bytes"

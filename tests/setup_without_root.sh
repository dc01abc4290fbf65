#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The set-up as an ordinary user without sudo, or whom sudo refuses, with packages
# missing: it installs nothing and builds nothing, lists the packages and the command to run as root, and
# ends with 1; and scripts/package without the packaging tools says which set-up to
# run first. As root the set-up runs as "nobody" (setpriv) on a copy of the scripts.
#   tests/setup_without_root.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "setup without root: $*"; exit 1; }

mkdir -p "$tmp/copy/scripts" "$tmp/bin"
cp "$source_dir/scripts/setup" "$source_dir/scripts/package" "$tmp/copy/scripts/"
# A PATH with what the scripts use, a dpkg-query that finds nothing installed, and
# neither sudo nor the packaging tools.
for tool in bash env dirname id grep cat; do
    ln -s "$(command -v "$tool")" "$tmp/bin/$tool"
done
printf '#!/bin/sh\nexit 1\n' >"$tmp/bin/dpkg-query"
chmod 755 "$tmp/bin/dpkg-query"
chmod -R a+rX "$tmp"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
# Without sudo, and with a sudo that refuses this user: the same advice either way.
refusing_sudo="$tmp/refusing-sudo"
mkdir -p "$refusing_sudo"
printf '#!/bin/sh\necho "nobody is not in the sudoers file." >&2\nexit 1\n' >"$refusing_sudo/sudo"
chmod 755 "$refusing_sudo/sudo"
for path in "$tmp/bin" "$refusing_sudo:$tmp/bin"; do
    status=0
    "${as_user[@]}" env -i PATH="$path" HOME="$tmp" bash "$tmp/copy/scripts/setup" \
        >"$tmp/out" 2>&1 </dev/null || status=$?
    [ "$status" -eq 1 ] || { cat "$tmp/out"; fail "exit status $status, not 1 ($path)"; }
    grep -q 'needs root' "$tmp/out" || { cat "$tmp/out"; fail "no word that it needs root"; }
    grep -q '^    apt-get update && apt-get install --no-install-recommends .*qt6-base-dev' \
        "$tmp/out" || { cat "$tmp/out"; fail "no command to run as root"; }
    grep -q 'missing packages: .*ffmpeg' "$tmp/out" || { cat "$tmp/out"; fail "no list of packages"; }
    [ ! -e "$tmp/copy/build" ] || fail "it built something"
done

# scripts/package without the packaging tools (no `file`, no dpkg-shlibdeps).
status=0
env -i PATH="$tmp/bin" bash "$tmp/copy/scripts/package" >"$tmp/out" 2>&1 </dev/null || status=$?
[ "$status" -eq 1 ] || { cat "$tmp/out"; fail "package: exit status $status, not 1"; }
grep -qxF 'package: run `bash scripts/setup --package` first' "$tmp/out" ||
    { cat "$tmp/out"; fail "package: $(cat "$tmp/out")"; }
echo "setup without root: ok"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every C++ source of the project is laid out as clang-format (.clang-format) lays it
# out. Usage: format_check.sh SOURCE_DIR [CLANG_FORMAT]
set -euo pipefail
root=$1
clang_format=${2:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
    echo "clang-format not found; scripts/setup installs it (Debian package clang-format)"
    exit 1
fi
cd "$root"
mapfile -d '' files < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
"$clang_format" --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files as clang-format lays them out"

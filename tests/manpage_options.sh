#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The man page of pelloran-convert lists the options and exit statuses that
# "pelloran-convert --help" prints, in the same order.
#   tests/manpage_options.sh PELLORAN_CONVERT MAN_PAGE
set -euo pipefail
program=$1
page=$2

help=$("$program" --help </dev/null)

# --help: "  --option ARG   text" and "Exit status: 0 text, 1 text ... 130 text."
help_options=$(sed -n 's/^  \(--[^ ]*\( [^ ]\{1,\}\)\{0,1\}\)  .*/\1/p' <<<"$help")
help_statuses=$(sed -n '/^Exit status:/,$p' <<<"$help" | grep -oE '(^|[ ,:])[0-9]+ [a-z]' |
    grep -oE '[0-9]+')

# The man page: the tag line after each .TP of a section, with its font macro and
# roff escapes taken away (".BI \-\-jobs " N"" reads "--jobs N").
tags() {
    awk -v section="$1" '
        function text(line,   out, m) {
            if (line !~ /^\.[BIR]+[ \t]/) return line
            sub(/^\.[BIR]+[ \t]+/, "", line)
            out = ""
            while (line != "") {
                if (substr(line, 1, 1) == "\"") {
                    m = index(substr(line, 2), "\"")
                    if (m == 0) m = length(line)
                    out = out substr(line, 2, m - 1)
                    line = substr(line, m + 2)
                } else {
                    m = index(line, " ")
                    if (m == 0) m = length(line) + 1
                    out = out substr(line, 1, m - 1)
                    line = substr(line, m)
                }
                sub(/^[ \t]+/, "", line)
            }
            return out
        }
        /^\.SH/ { inside = ($0 == ".SH " section || $0 == ".SH \"" section "\""); previous = ""; next }
        inside && previous == ".TP" { tag = text($0); gsub(/\\-/, "-", tag); gsub(/\\f[BIRP]/, "", tag); print tag }
        { previous = $0 }
    ' "$page"
}
page_options=$(tags OPTIONS)
page_statuses=$(tags "EXIT STATUS")

status=0
compare() {  # WHAT FROM_HELP FROM_PAGE
    if [ -z "$2" ] || [ "$2" != "$3" ]; then
        echo "$1 differ (--help | man page):"
        diff <(echo "$2") <(echo "$3") || true
        status=1
    fi
}
compare "options" "$help_options" "$page_options"
compare "exit statuses" "$help_statuses" "$page_statuses"
[ "$status" -ne 0 ] || echo "man page options: ok ($(wc -l <<<"$help_options") options)"
exit "$status"

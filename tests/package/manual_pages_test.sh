#!/usr/bin/env bash
# The manual pages: mandoc finds nothing to say of them, and each page documents exactly the options
# (and, for pegola-sysop, the subcommands) that the program's --help lists.
# Usage: manual_pages_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
source_dir="$1"
build_dir="$2"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

for page in "$source_dir"/docs/man/*.6; do
    report="$(mandoc -T lint -W style "$page" 2>&1)"
    status=$?
    [ "$status" -eq 0 ] && [ -z "$report" ] || fail "mandoc -T lint $(basename "$page") (status $status): $report"
done

option_words() { grep -oE '(^| )--?[A-Za-z][A-Za-z0-9-]*' | tr -d ' ' | sort -u; }
# The options a program lists: the words starting with '-' at the head of its indented option lines.
options_in_help() { "$build_dir/$1" --help | grep -E '^ +-' | sed -E 's/^ +//; s/  .*//' | option_words; }
# The subcommands it lists: the first word of each line under "Subcommands:".
subcommands_in_help() { "$build_dir/$1" --help | sed -n '/^Subcommands:$/,/^$/p' | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p' | sort -u; }
# The tag lines of one section of a page (the line after each .TP outside an indented block), as words
# without font escapes.
tags_in_section() {
    awk -v section="$2" '
        /^\.SH / { inside = ($2 == section); depth = 0; next }
        /^\.RS/ { depth++ }
        /^\.RE/ { depth-- }
        inside && tag { print; tag = 0; next }
        inside && depth == 0 && /^\.TP/ { tag = 1 }' "$source_dir/docs/man/$1.6" |
        sed -E 's/\\-/-/g; s/\\f.//g; s/^\.[A-Z]+ //; s/"//g'
}
compare() { # what, program, listed, documented
    local missing extra
    [ -n "$3" ] || fail "$2 --help lists no $1"
    missing="$(comm -23 <(echo "$3") <(echo "$4"))"
    extra="$(comm -13 <(echo "$3") <(echo "$4"))"
    [ -z "$missing" ] || fail "$2(6) does not document the $1: $(echo $missing)"
    [ -z "$extra" ] || fail "$2(6) documents $1 that $2 --help does not list: $(echo $extra)"
}

for program in pegola pegola-setup pegola-sysop; do
    compare options "$program" "$(options_in_help "$program")" "$(tags_in_section "$program" OPTIONS | option_words)"
done
compare subcommands pegola-sysop "$(subcommands_in_help pegola-sysop)" \
    "$(tags_in_section pegola-sysop SUBCOMMANDS | awk '{ print $1 }' | sort -u)"

[ "$failures" -eq 0 ] && echo "manual pages: lint clean, every option and subcommand documented"
exit $((failures > 0))

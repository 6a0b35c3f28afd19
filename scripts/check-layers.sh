#!/usr/bin/env bash
# Fails when an include in door/, setup/, sysop/ or core/ points up the order of layers (see the README's Layout).
set -euo pipefail
cd "$(dirname "$0")/.."
order=(core door/base door/line door/terminal door/records door/game door/control setup sysop)
rank() {
    local i
    for i in "${!order[@]}"; do
        case "$1" in "${order[$i]}"/*) echo "$i"; return ;; esac
    done
    case "$1" in door/main.cpp) echo 6 ;; *) echo -1 ;; esac
}
bad=0
while IFS= read -r file; do
    own=$(rank "$file")
    while IFS= read -r included; do
        theirs=$(rank "$included")
        if [ "$theirs" -lt 0 ] || [ "$theirs" -gt "$own" ] || { [ "$own" -eq 7 ] && [ "$theirs" -gt 0 ] && [ "$theirs" -lt 7 ]; }; then
            echo "$file includes $included, which is not below it"
            bad=1
        fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(for d in core door setup sysop; do [ -d "$d" ] && find "$d" \( -name "*.h" -o -name "*.cpp" \); done | sort)
[ "$bad" -eq 0 ] && echo "layers: every include points down"
exit "$bad"

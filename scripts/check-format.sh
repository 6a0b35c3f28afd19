#!/usr/bin/env bash
# Fails when a C++ file of the tree does not follow .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
dirs=(); for d in core door setup sysop tests; do [ -d "$d" ] && dirs+=("$d"); done
find "${dirs[@]}" \( -name "*.cpp" -o -name "*.h" \) | sort | xargs clang-format --dry-run -Werror
echo "format: every file follows .clang-format"

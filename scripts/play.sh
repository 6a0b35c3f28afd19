#!/usr/bin/env bash
# Builds the door and starts it in local mode in a ready play folder (./play), as the sysop would.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/install-dependencies.sh"
cmake -S "$top" -B "$top/build" >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target pegola pegola-setup >/dev/null

play="$top/play"
mkdir -p "$play"
cp "$top/data/PEGOLA.HLP" "$play/PEGOLA.HLP"
# The data files a new installation starts from, made as the setup program makes them.
[ -e "$play/PEGOLA.dat" ] || printf '"","%s",""\r\n' "$(date +%m-%d-%Y)" >"$play/PEGOLA.dat"
[ -e "$play/champion.txt" ] || printf '"","",""\r\n' >"$play/champion.txt"
cd "$play"
exec "$top/build/pegola" LOCAL

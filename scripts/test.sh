#!/usr/bin/env bash
# Builds PEGOLA twice (plain, and with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/install-dependencies.sh" --tests
jobs="$(nproc)"

for variant in plain sanitize; do
    build="$top/build-test-$variant"
    sanitize=OFF
    [ "$variant" = sanitize ] && sanitize=ON
    echo "== $variant build"
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEGOLA_SANITIZE="$sanitize" >/dev/null
    cmake --build "$build" -j"$jobs" 2>&1 | grep -E "warning:|error:" && { echo "the build is not clean"; exit 1; }
    (cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 300)
done

#!/usr/bin/env bash
# Builds PEGOLA twice (plain, and with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test;
# after the plain build's tests, the smallest run of every measuring script.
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
    # The build's own status decides first; a build that succeeds must still say nothing of warnings.
    log="$build/build.log"
    if ! cmake --build "$build" -j"$jobs" >"$log" 2>&1; then
        tail -n 200 "$log"
        echo "the build failed"
        exit 1
    fi
    if grep -E "warning:|error:" "$log"; then
        echo "the build is not clean"
        exit 1
    fi
    (cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 300)
    # The measuring scripts play the door's screens as a caller does; their smallest runs keep them true
    # to the door. Once is enough: under the sanitizers the door is a different program to time.
    if [ "$variant" = plain ]; then
        echo "== measuring scripts, smallest runs"
        bash "$top/scripts/measure/smoke.sh" "$build"
    fi
done

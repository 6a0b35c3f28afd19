#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds (default 300), all at once,
# one process per target. Usage: scripts/fuzz.sh [seconds-per-target] [target...]
# Corpora grow in build-fuzz/corpus/<target> (seeded from tests/fuzz/seeds/<target>) and are kept between
# runs; inputs that crash, hang or exhaust memory land in build-fuzz/findings/<target>. Exits 1 on a finding.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
shift || true
build="$top/build-fuzz"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ is needed (apt-get install clang)" >&2
    exit 2
fi
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DPEGOLA_FUZZ=ON -DPEGOLA_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1; then
    tail -n 40 "$build/build.log" >&2
    exit 2
fi
if grep -q "warning:" "$build/build.log"; then
    grep "warning:" "$build/build.log" >&2
    echo "the fuzz build is not clean" >&2
    exit 2
fi

if [ "$#" -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for source in "$top"/tests/fuzz/*_fuzz.cpp; do
        name="$(basename "$source" .cpp)"
        targets+=("${name%_fuzz}")
    done
fi

run_target() {
    local target="$1"
    local corpus="$build/corpus/$target"
    local findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings"
    [ -d "$top/tests/fuzz/seeds/$target" ] && cp -n "$top/tests/fuzz/seeds/$target"/* "$corpus"/ 2>/dev/null || true
    local start end status=0
    start="$(date +%s.%N)"
    # -timeout: an input that takes more than a few seconds is a hang; -rss_limit_mb: growth without bound.
    # The fuzzer runs in the folder of its findings, so what it writes on a crash (and a leak report's
    # temporary files) stays there.
    (cd "$findings" && "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus") >"$build/logs/$target.log" 2>&1 || status=$?
    end="$(date +%s.%N)"
    echo "$start $end $status" >"$build/logs/$target.time"
}

mkdir -p "$build/logs"
# The targets write and replace small files for every input; in memory that costs no disk flushes.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
echo "fuzzing ${targets[*]} for ${seconds}s each, in parallel ($(nproc) cores)"
for target in "${targets[@]}"; do
    [ -x "$build/fuzz/${target}_fuzz" ] || { echo "no fuzz target $target" >&2; exit 2; }
    run_target "$target" &
done
wait

found=0
printf '%-14s %8s %12s %9s %7s %6s %8s  %s\n' target seconds executions exec/s corpus edges peak-MB findings
for target in "${targets[@]}"; do
    log="$build/logs/$target.log"
    read -r start end status <"$build/logs/$target.time"
    executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
    coverage="$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)"
    peak="$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)"
    corpus="$(find "$build/corpus/$target" -type f | wc -l)"
    elapsed="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", e - s }')"
    artefacts="$(find "$build/findings/$target" -maxdepth 1 -type f \
        \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)"
    summary="none"
    if [ "$artefacts" -gt 0 ] || [ "$status" -ne 0 ]; then
        found=1
        summary="$(grep -m1 -E '^(==[0-9]+== ?ERROR|property failed|terminate called|SUMMARY)' "$log" || echo "exit status $status")"
        summary="$summary; inputs in build-fuzz/findings/$target"
    fi
    printf '%-14s %8s %12s %9s %7s %6s %8s  %s\n' "$target" "$elapsed" "${executions:-?}" "${rate:-?}" "$corpus" \
        "${coverage:-?}" "${peak:-?}" "$summary"
done
echo "logs: $build/logs/<target>.log"
exit "$found"

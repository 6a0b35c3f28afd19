#!/usr/bin/env bash
# Runs every measuring script in its smallest form (--smoke: seconds each) against a build folder (default
# ./build), so that a change of the door's screens or files that breaks a script fails the test command.
# The figures are printed and not judged; a screen not seen, a record lost, a wrong exit status fail.
# A script whose tool this machine lacks says so and is passed over.
#
#     bash scripts/measure/smoke.sh [BUILD]
set -u
build="${1:-build}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# The system's interpreter has the Debian packages (python3-pyte); a python3 of its own first on PATH
# (pyenv, a virtualenv) may not.
python=python3
python3 -c "import pyte" 2>/dev/null || python=/usr/bin/python3
if ! "$python" -c "import pyte" 2>/dev/null; then
    echo "measuring scripts: python3-pyte is missing (bash scripts/install-dependencies.sh --tests)"
    exit 1
fi
have() { command -v "$1" >/dev/null 2>&1; }

# name, then the arguments beyond --build; kill_while_saving takes no --smoke of its own (its smallest form
# by its own options).
# The longest first, so that the few at once end together.
runs=(
    "misbehave --smoke --cases stalled,flood"
    "misbehave --smoke --cases telnet,resets,drop"
    "load_nodes --smoke"
    "kill_while_saving --trials 4 --remote-every 2"
    "console_flood --smoke"
    "answer_writes --smoke"
    "speed --smoke"
    "nodes_soak --smoke"
    "idle_cpu --smoke"
    "key_instructions --smoke"
    "idle_wakeups --smoke"
    "hangup_latency --smoke"
    "idle_memory --smoke"
    "console_watch --smoke"
    "restart_nodes --smoke"
    "startup --smoke"
    "league --smoke"
    "save_calls"
)
# A few at once: the scripts mostly wait on the door, and the figures of a smoke run are not judged.
jobs="${PEGOLA_SMOKE_JOBS:-4}"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
began=$SECONDS
running=0
for index in "${!runs[@]}"; do
    read -r script arguments <<<"${runs[$index]}"
    case "$script" in
    key_instructions) have valgrind || { echo "skipped: valgrind is missing" >"$logs/$index.skip"; continue; } ;;
    league) have binkd || [ -x /usr/sbin/binkd ] || { echo "skipped: binkd is missing" >"$logs/$index.skip"; continue; } ;;
    save_calls) have strace || { echo "skipped: strace is missing" >"$logs/$index.skip"; continue; } ;;
    esac
    if ((running >= jobs)); then
        wait -n || true
        running=$((running - 1))
    fi
    (
        start=$SECONDS
        # shellcheck disable=SC2086 # the arguments are words
        timeout 300 "$python" "$here/$script.py" --build "$build" $arguments >"$logs/$index.out" 2>&1
        echo "$? $((SECONDS - start))" >"$logs/$index.status"
    ) &
    running=$((running + 1))
done
wait
failed=()
for index in "${!runs[@]}"; do
    read -r script arguments <<<"${runs[$index]}"
    if [ -f "$logs/$index.skip" ]; then
        echo "=== $script: $(cat "$logs/$index.skip")"
        continue
    fi
    read -r status seconds <"$logs/$index.status"
    if [ "$status" != 0 ]; then
        cat "$logs/$index.out"
        echo "=== $script $arguments: FAILED (status $status) after $seconds s"
        failed+=("$script")
    else
        echo "=== $script $arguments: passed in $seconds s"
    fi
done
echo "measuring scripts' smoke run: $((SECONDS - began)) s, $jobs at once"
if ((${#failed[@]})); then
    echo "failed: ${failed[*]}"
    exit 1
fi

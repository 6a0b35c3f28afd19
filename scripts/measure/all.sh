#!/usr/bin/env bash
# Runs every measurement with its defaults against a build folder (default ./build) and says which
# ones missed their goal (each script prints by how much). Nothing is built here: cmake -S . -B build && cmake --build build first.
#
#     bash scripts/measure/all.sh [BUILD]
set -u
build="${1:-build}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# The system's interpreter has the Debian packages (python3-pyte); a python3 of its own first on PATH may not.
python=python3
python3 -c "import pyte" 2>/dev/null || python=/usr/bin/python3
missed=()
for script in startup idle_memory idle_cpu idle_wakeups speed answer_writes key_instructions console_watch console_flood hangup_latency nodes_soak kill_while_saving load_nodes misbehave restart_nodes league; do
    echo "=== $script"
    if ! "$python" "$here/$script.py" --build "$build"; then
        missed+=("$script")
    fi
    echo
done
echo "=== restart_nodes --nodes 1000"
if ! "$python" "$here/restart_nodes.py" --build "$build" --nodes 1000; then
    missed+=("restart_nodes --nodes 1000")
fi
echo
if ((${#missed[@]})); then
    echo "goals missed or checks failed: ${missed[*]}"
    exit 1
fi
echo "every goal met"

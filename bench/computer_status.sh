#!/usr/bin/env bash
# Builds the optimised tree and runs the "status" throughput benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
python3 bench/computer_status.py build/default

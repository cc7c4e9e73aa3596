#!/usr/bin/env bash
# Builds the optimised tree and runs the relay benchmark against socat.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh socat
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
python3 bench/bridge_relay.py build/default

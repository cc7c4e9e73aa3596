#!/usr/bin/env bash
# Builds the optimised tree and times kelvo-pim on a large store beside khal and khard.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh khal khard
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
python3 bench/pim_startup.py build/default
python3 bench/pim_store.py build/default
/usr/bin/python3 bench/pim_eds.py build/default

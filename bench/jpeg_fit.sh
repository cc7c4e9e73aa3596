#!/usr/bin/env bash
# Builds the optimised tree and times the picture fitting beside vipsthumbnail.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh libvips-tools
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
python3 bench/jpeg_fit.py build/default

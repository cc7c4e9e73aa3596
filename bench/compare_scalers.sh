#!/usr/bin/env bash
# Builds the optimised tree with pixman and libvips and compares scalers on a
# 2880x1800 screen-like picture fitted into 1280, for speed and error.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh libpixman-1-dev libvips-dev
cmake --preset default >/dev/null
cmake --build --preset default --target compare_scalers >/dev/null
picture=$(mktemp --suffix=.ppm)
trap 'rm -f "$picture"' EXIT
# Screen content has no sensor noise: the picture's jitter is switched off.
python3 -c "import sys; sys.path.insert(0, 'bench'); import jpeg_fit as j; j.WIDTH, j.HEIGHT = 2880, 1800; \
j.random.randint = lambda low, high: 0; open('$picture', 'wb').write(j.screen_like_picture())"
build/default/bench/compare_scalers "$picture" 1280

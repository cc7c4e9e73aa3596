#!/usr/bin/env bash
# Builds the optimised tree and measures pictures of the headless test desktop beside scrot and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh scrot imagemagick
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
python3 tests/desktop/test_desktop.py --app build/default/tests/kelvo-test-app -- \
  python3 bench/desktop_capture.py build/default/computer/kelvo-computer

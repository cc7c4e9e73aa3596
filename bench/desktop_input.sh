#!/usr/bin/env bash
# Builds the optimised tree and measures typing and clicking on the headless test desktops: on X11
# beside xdotool, on GNOME on Wayland beside a plain remote-desktop session.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
app=build/default/tests/kelvo-test-app
python3 tests/desktop/test_desktop.py --app "$app" -- \
  /usr/bin/python3 bench/desktop_input.py build/default/computer/kelvo-computer "$app"
python3 tests/desktop/test_desktop.py --gnome build/default/gnome-shell-extension/legacy/windows@kelvo.app \
  --app "$app" -- /usr/bin/python3 bench/desktop_input_gnome.py build/default/computer/kelvo-computer "$app"

#!/usr/bin/env bash
# Builds the optimised tree and measures typing and clicking on the headless test desktops: on X11
# beside xdotool, on GNOME on Wayland (43, and 48 from its Debian 13 root) beside a plain remote-desktop session.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
# shellcheck source=bench/gnome_desktop.sh
. bench/gnome_desktop.sh
app=build/default/tests/kelvo-test-app
python3 tests/desktop/test_desktop.py --app "$app" -- \
  /usr/bin/python3 bench/desktop_input.py build/default/computer/kelvo-computer "$app"
for shell in 43 48; do
  echo "== GNOME $shell"
  # shellcheck disable=SC2046  # the options are words
  python3 tests/desktop/test_desktop.py $(gnome_desktop "$shell") \
    --app "$app" -- /usr/bin/python3 bench/desktop_input_gnome.py build/default/computer/kelvo-computer "$app"
done

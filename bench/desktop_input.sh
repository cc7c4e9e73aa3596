#!/usr/bin/env bash
# Builds the optimised tree and measures typing and clicking on the headless test desktops: on X11
# beside xdotool, on GNOME on Wayland (43, and 48 from its Debian 13 root) beside a plain remote-desktop session.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
app=build/default/tests/kelvo-test-app
gnome_desktop() {  # the test desktop's options for a GNOME version: its extension, and for 48 its root
  if [ "$1" = 43 ]; then echo "--gnome build/default/gnome-shell-extension/legacy/windows@kelvo.app"
  else echo "--gnome build/default/gnome-shell-extension/modules/windows@kelvo.app --root gnome-48"; fi
}
python3 tests/desktop/test_desktop.py --app "$app" -- \
  /usr/bin/python3 bench/desktop_input.py build/default/computer/kelvo-computer "$app"
for shell in 43 48; do
  echo "== GNOME $shell"
  # shellcheck disable=SC2046  # the options are words
  python3 tests/desktop/test_desktop.py $(gnome_desktop "$shell") \
    --app "$app" -- /usr/bin/python3 bench/desktop_input_gnome.py build/default/computer/kelvo-computer "$app"
done

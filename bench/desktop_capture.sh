#!/usr/bin/env bash
# Builds the optimised tree and measures pictures of the headless test desktops:
# on X11 beside scrot and ImageMagick, on GNOME on Wayland (43, and 48 from its Debian 13 root) beside a
# GStreamer pipeline, and on GNOME's
# scaled monitors (logical layout at 1.5, physical at 2) beside its monitor at scale 1.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh scrot imagemagick gstreamer1.0-pipewire gir1.2-gstreamer-1.0 gstreamer1.0-plugins-good \
  gstreamer1.0-plugins-base
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
# shellcheck source=bench/gnome_desktop.sh
. bench/gnome_desktop.sh
python3 tests/desktop/test_desktop.py --app build/default/tests/kelvo-test-app -- \
  python3 bench/desktop_capture.py build/default/computer/kelvo-computer
for shell in 43 48; do
  echo "== GNOME $shell"
  # shellcheck disable=SC2046  # the options are words
  python3 tests/desktop/test_desktop.py $(gnome_desktop "$shell") --app build/default/tests/kelvo-test-app -- \
    /usr/bin/python3 bench/desktop_capture_gnome.py build/default/computer/kelvo-computer
done
# Display pictures on scaled monitors, beside the monitor at scale 1 of the same desktop.
# shellcheck disable=SC2046  # the options are words
for layout in "" --physical; do
  python3 tests/desktop/test_desktop.py --scaled $layout \
    $(gnome_desktop 43) --app build/default/tests/kelvo-test-app -- \
    python3 bench/desktop_capture_scaled.py build/default/computer/kelvo-computer
done

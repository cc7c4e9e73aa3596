#!/usr/bin/env bash
# Builds the optimised tree and measures looks at real apps on the headless test desktops: every app on
# X11, the GTK 3 and GTK 4 ones on GNOME on Wayland.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
app=build/default/tests/kelvo-test-app
start=tests/desktop/apps/start.sh
python3 tests/desktop/test_desktop.py --app gtk3-widget-factory --app "$app --rows 10000 --id app.kelvo.BigList" \
  --app "$start qt6ct" --app "$start featherpad" --app "$start calculator" --app "$start text-editor" \
  --app "$start writer" --app "$start firefox" --app "$start chromium" -- \
  /usr/bin/python3 bench/desktop_observe.py build/default/computer/kelvo-computer "$app"
python3 tests/desktop/test_desktop.py --gnome build/default/gnome-shell-extension/legacy/windows@kelvo.app \
  --app gtk3-widget-factory --app "$app --rows 10000 --id app.kelvo.BigList" --app "$start calculator" \
  --app "$start text-editor" -- /usr/bin/python3 bench/desktop_observe.py build/default/computer/kelvo-computer "$app" \
  org.gtk.WidgetFactory app.kelvo.BigList org.gnome.Calculator org.gnome.TextEditor

#!/usr/bin/env bash
# Builds the optimised tree and measures looks at real apps on the headless test desktop.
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

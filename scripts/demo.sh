#!/usr/bin/env bash
# Builds the helpers and runs them on the bundled example data, printing each
# request and its answer.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null

# One long-lived helper, fed one request at a time, as the desktop app does.
computer_session() {
  local world=$1 requests=$2 request answer
  coproc helper { KELVO_WORLD="$world" build/default/computer/kelvo-computer; }
  while IFS= read -r request; do
    printf '→ %s\n' "$request"
    printf '%s\n' "$request" >&"${helper[1]}"
    IFS= read -r answer <&"${helper[0]}"
    printf '← %s\n' "$answer"
  done <"$requests"
  exec {helper[1]}>&-
  wait "$helper_PID"
}

echo "== kelvo-computer on examples/desktop.json"
computer_session examples/desktop.json examples/computer-session.jsonl

echo
echo "== kelvo-computer on a real X11 desktop (headless), looking at the test app"
python3 tests/desktop/test_desktop.py --app build/default/tests/kelvo-test-app -- \
  python3 scripts/desktop_demo.py build/default/computer/kelvo-computer build/default/tests/kelvo-test-app

echo
echo "== kelvo-computer on GNOME on Wayland (headless gnome-shell with the helper's extension), the same requests"
python3 tests/desktop/test_desktop.py --gnome build/default/gnome-shell-extension/legacy/windows@kelvo.app \
  --app build/default/tests/kelvo-test-app -- \
  python3 scripts/desktop_demo.py build/default/computer/kelvo-computer build/default/tests/kelvo-test-app

echo
echo "== kelvo-native-host between a browser and a stand-in desktop app"
python3 scripts/bridge_demo.py build/default

echo
echo "== kelvo-pim on a copy of the example store in examples/pim"
store=$(mktemp -d)
trap 'rm -rf "$store"' EXIT
cp -r examples/pim/. "$store"
pim() {
  printf '→ %s\n' "$1"
  printf '← %s' "$(printf '%s' "$1" | XDG_DATA_HOME="$store" TZ=Europe/Berlin build/default/pim/kelvo-pim)"
  echo
}
pim '{"op":"status"}'
pim '{"op":"request","area":"contacts"}'
pim '{"op":"list","from":"2026-11-01T00:00:00+01:00","to":"2026-11-15T00:00:00+01:00"}'
pim '{"op":"create","title":"Dentist","start":"2026-11-03T10:00:00+01:00","location":"Main St 1"}'
pim '{"op":"create","kind":"reminder","title":"Buy a present","due":"2026-11-04T18:00:00+01:00"}'
pim '{"op":"list","from":"2026-11-03T00:00:00+01:00","to":"2026-11-06T00:00:00+01:00"}'
pim '{"op":"list","kind":"reminder","from":"2026-11-01T00:00:00+01:00","to":"2026-11-30T00:00:00+01:00"}'
pim '{"op":"contacts","query":"ana lop"}'
pim '{"op":"contacts","query":"030 1234567"}'
pim '{"op":"list","from":"2026-11-01T00:00:00+01:00","to":"2027-01-01T00:00:00+01:00"}'

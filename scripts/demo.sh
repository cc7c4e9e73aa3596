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
echo "== kelvo-native-host between a browser and a stand-in desktop app"
python3 scripts/bridge_demo.py build/default

echo
echo "== kelvo-pim on the example store in examples/pim"
pim() {
  printf '→ %s\n' "$1"
  printf '← %s' "$(printf '%s' "$1" | XDG_DATA_HOME="$PWD/examples/pim" TZ=Europe/Berlin build/default/pim/kelvo-pim)"
  echo
}
pim '{"op":"status"}'
pim '{"op":"request","area":"contacts"}'

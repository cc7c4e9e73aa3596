#!/usr/bin/env bash
# Builds the Debian package of the three helpers from the optimised build:
# build/default/kelvo-helpers_VERSION_ARCH.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
(cd build/default && cpack)

#!/usr/bin/env bash
# Builds and runs the whole test suite: a plain build, then AddressSanitizer
# with UndefinedBehaviorSanitizer, then ThreadSanitizer over the concurrency
# tests, then a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

for preset in default asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "== fuzz"
./fuzz/run.sh 12

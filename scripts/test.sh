#!/usr/bin/env bash
# Builds and runs the whole test suite: a plain build and its Debian package
# (installed, tried and purged again), then AddressSanitizer
# with UndefinedBehaviorSanitizer, then ThreadSanitizer over the concurrency
# tests, then a short run of every fuzz target. The floods run at a tenth of
# their size; --full-floods runs them whole.
set -euo pipefail
cd "$(dirname "$0")/.."

floods=OFF
for argument in "$@"; do
  case "$argument" in
    --full-floods) floods=ON ;;
    *) echo "usage: $0 [--full-floods]" >&2; exit 2 ;;
  esac
done

./scripts/setup.sh
# The GNOME 48 test desktop's Debian 13 root: made once (a few minutes), then taken from the cache.
tests/desktop/roots/make_root.sh gnome-48 >/dev/null

for preset in default asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" -DKELVO_FULL_FLOODS="$floods" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
  if [ "$preset" = default ]; then ./scripts/test-package.sh build/default; fi
done

echo "== fuzz"
./fuzz/run.sh 12

#!/usr/bin/env bash
# Builds the fuzz targets and runs each for SECONDS (default 60), starting from
# the seeds in fuzz/seeds; a crash stops it with the input that caused it
# (written to build/fuzz/), which then becomes a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
./scripts/setup.sh clang libclang-rt-14-dev >/dev/null
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
for target in computer_request_fuzz bridge_streams_fuzz pim_request_fuzz pim_files_fuzz pim_dates_fuzz; do
  corpus=build/fuzz/corpus/$target
  log=build/fuzz/$target.log
  mkdir -p "$corpus"
  if ! build/fuzz/fuzz/$target -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix=build/fuzz/ "$corpus" fuzz/seeds/$target >"$log" 2>&1; then
    grep -E "ERROR|SUMMARY|Test unit written" "$log" || tail -20 "$log"
    echo "$target found a failure"
    exit 1
  fi
  echo "$target: $(grep -oE 'number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+') runs in ${seconds}s, no failure"
done

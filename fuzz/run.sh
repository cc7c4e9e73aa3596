#!/usr/bin/env bash
# Builds the fuzz targets and runs each, starting from the seeds in fuzz/seeds:
#   fuzz/run.sh [SECONDS]       each target for SECONDS (default 60)
#   fuzz/run.sh --runs COUNT    each target for COUNT executions
# A crash stops it with the input that caused it (written to build/fuzz/),
# which then becomes a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ${1:-} == --runs ]]; then
  bound=(-runs="$2"); told="$2 executions"
else
  bound=(-max_total_time="${1:-60}"); told="${1:-60}s"
fi
# A smaller quarantine keeps freed memory warm: the bridge target builds fresh
# buffers for every input, and page faults would otherwise dominate its time.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}
./scripts/setup.sh clang libclang-rt-14-dev >/dev/null
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
for target in ${FUZZ_TARGETS:-computer_request_fuzz atspi_answers_fuzz bridge_streams_fuzz pim_request_fuzz pim_files_fuzz pim_dates_fuzz}; do
  corpus=build/fuzz/corpus/$target
  log=build/fuzz/$target.log
  mkdir -p "$corpus"
  if ! build/fuzz/fuzz/$target "${bound[@]}" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix=build/fuzz/ "$corpus" fuzz/seeds/$target >"$log" 2>&1; then
    grep -E "ERROR|SUMMARY|Test unit written" "$log" || tail -20 "$log"
    echo "$target found a failure"
    exit 1
  fi
  runs=$(grep -oE 'number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+')
  seconds=$(grep -oE 'Done [0-9]+ runs in [0-9]+ second' "$log" | grep -oE '[0-9]+ second' | grep -oE '[0-9]+')
  echo "$target: $runs runs in ${seconds}s (bound: $told), no failure"
done

#!/usr/bin/env python3
"""Pipes 100,000 "status" requests through kelvo-computer and through a plain
single-threaded reference loop in the same run; prints answers per second,
peak memory and the ratio of the rates."""
import os
import subprocess
import sys
import tempfile
import time

REQUESTS = 100_000
ROUNDS = 3


def measure(command, requests_path):
    """Best rate over a few rounds, and the child's peak resident memory."""
    best = 0.0
    peak_kb = 0
    for _ in range(ROUNDS):
        # GNU time starts the program from its own small process, so the peak it
        # reports is the program's, not this script's memory inherited at fork.
        with open(requests_path, "rb") as requests, tempfile.NamedTemporaryFile("r") as report:
            start = time.perf_counter()
            child = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *command], stdin=requests,
                                   stdout=subprocess.PIPE, env={**os.environ, "KELVO_WORLD": ""})
            elapsed = time.perf_counter() - start
            peak_kb = max(peak_kb, int(report.read().split()[-1]))
        answers = child.stdout.count(b"\n")
        if child.returncode != 0 or answers != REQUESTS:
            sys.exit(f"{command[0]}: status {child.returncode}, {answers} answers of {REQUESTS}")
        best = max(best, REQUESTS / elapsed)
    return best, peak_kb


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
    with tempfile.NamedTemporaryFile("w", suffix=".jsonl", delete=False) as requests:
        for n in range(REQUESTS):
            requests.write(f'{{"id":{n},"op":"status"}}\n')
    try:
        reference_rate, reference_peak = measure([f"{build}/bench/status_reference"], requests.name)
        helper_rate, helper_peak = measure([f"{build}/computer/kelvo-computer"], requests.name)
    finally:
        os.unlink(requests.name)
    print(f"reference loop:  {reference_rate:10.0f} answers/s, peak memory {reference_peak / 1024:5.1f} MB")
    print(f"kelvo-computer:  {helper_rate:10.0f} answers/s, peak memory {helper_peak / 1024:5.1f} MB (goal: under 50)")
    print(f"ratio:           {helper_rate / reference_rate:.2f} of the reference (goal: at least 0.5)")


if __name__ == "__main__":
    main()

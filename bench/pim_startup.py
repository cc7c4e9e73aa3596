#!/usr/bin/env python3
"""Starts kelvo-pim for one "status" request many times, and /bin/true as
many times in the same run; prints both medians and the difference (the
desktop app starts a process for every request)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 300


def median_ms(command, stdin_bytes, environment):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        subprocess.run(command, input=stdin_bytes, stdout=subprocess.DEVNULL, env=environment, check=True)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
    with tempfile.TemporaryDirectory() as data:
        os.makedirs(f"{data}/kelvo/pim")
        with open(f"{data}/kelvo/pim/access.json", "w") as access:
            access.write('{"calendar":"fullAccess"}')
        environment = {**os.environ, "XDG_DATA_HOME": data}
        true_ms = median_ms(["/bin/true"], b"", environment)
        pim_ms = median_ms([f"{build}/pim/kelvo-pim"], b'{"op":"status"}', environment)
    print(f"/bin/true:  median {true_ms:6.2f} ms")
    print(f"kelvo-pim:  median {pim_ms:6.2f} ms for one status request")
    print(f"difference: {pim_ms - true_ms:+.2f} ms (goal: within 3 ms)")


if __name__ == "__main__":
    main()

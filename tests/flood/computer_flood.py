#!/usr/bin/env python3
"""Pipes a million mixed requests into one kelvo-computer on a simulated
desktop without waiting for answers, then checks that every request was
answered exactly once, and prints the helper's peak memory.

usage: computer_flood.py KELVO_COMPUTER WORLD [COUNT]"""
import collections
import json
import os
import subprocess
import sys
import tempfile

APP = '"app":"com.example.notes","signer":"ABCDE12345"'

# One round of the mix; {n} becomes the request's id. Lines without an id
# (malformed ones) are answered with a null id and counted apart.
MIX = [
    '{{"id":{n},"op":"status"}}',
    '{{"id":{n},"op":"ax-status"}}',
    '{{"id":{n},"op":"refused","exact":["com.example.mail"],"prefix":["org.example."]}}',
    '{{"id":{n},"op":"observe",' + APP + ',"maxElements":20}}',
    '{{"id":{n},"op":"hit",' + APP + ',"x":930,"y":650}}',
    '{{"id":{n},"op":"act",' + APP + ',"action":"scroll","x":600,"y":400,"dx":0,"dy":1}}',
    '{{"id":{n},"op":"act",' + APP + ',"action":"key","keys":"cmd+nothing"}}',
    '{{"id":{n},"op":"selection"}}',
    '{{"id":{n},"op":"dictate-target"}}',
    '{{"id":{n},"op":"release"}}',
    '{{"id":{n},"op":"Status"}}',
    '{{"id":{n},"op":"observe","app":7}}',
    '{{"id":"text {n}","op":"status"}}',
    'not json {n}',
]
RARE = [  # each on its own thread, so once in a thousand rounds
    '{{"id":{n},"op":"windows","granted":["com.example.notes|ABCDE12345"]}}',
    '{{"id":{n},"op":"capture","target":"display","out":"{out}"}}',
]


def requests(count, out):
    """The request lines, and the ids they carry (None for a malformed line)."""
    lines, ids = [], []
    for n in range(count):
        if n % 1000 == 999:
            template = RARE[n // 1000 % len(RARE)]
        else:
            template = MIX[n % len(MIX)]
        line = template.format(n=n, out=out)
        lines.append(line)
        ids.append(None if line.startswith("not json") else (f"text {n}" if '"text ' in line else n))
    return lines, ids


def main():
    helper, world = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1_000_000
    with tempfile.TemporaryDirectory() as scratch:
        lines, ids = requests(count, os.path.join(scratch, "display.jpg"))
        request_path = os.path.join(scratch, "requests.jsonl")
        with open(request_path, "w") as file:
            file.write("\n".join(lines) + "\n")
        del lines
        report = os.path.join(scratch, "peak")
        with open(request_path, "rb") as stdin:
            # GNU time reports the helper's own peak, not this script's.
            child = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, helper], stdin=stdin,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900,
                                   env={**os.environ, "KELVO_WORLD": world}, cwd=scratch)
        with open(report) as file:
            peak_kb = int(file.read().split()[-1])
        leftovers = [name for name in os.listdir(scratch) if name not in ("requests.jsonl", "peak", "display.jpg")]

    problems = []
    if child.returncode != 0 or child.stderr:
        problems.append(f"exit status {child.returncode}, standard error {child.stderr[:300]!r}")
    if leftovers:
        problems.append(f"files left behind: {leftovers[:5]}")
    answered = collections.Counter()
    codes = collections.Counter()
    for line in child.stdout.splitlines():
        answer = json.loads(line)
        key = answer["id"]
        answered[key] += 1
        codes["ok" if answer["ok"] else answer["error"]["code"]] += 1
    expected = collections.Counter(ids)
    if answered != expected:
        missing = list((expected - answered).items())[:5]
        extra = list((answered - expected).items())[:5]
        problems.append(f"answers do not match requests: missing {missing}, extra {extra}")
    print(f"{count} requests, {sum(answered.values())} answers, peak memory {peak_kb / 1024:.1f} MB")
    print("answers: " + ", ".join(f"{code} {number}" for code, number in sorted(codes.items())))
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Runs ten thousand kelvo-pim processes in a row against one store, creates
among them, and checks that none failed, that every created item is listed
right after and is on disk whole, and that nothing else was left behind.

usage: pim_flood.py KELVO_PIM EXAMPLE_STORE [PROCESSES]"""
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile

ZONE = datetime.timezone(datetime.timedelta(hours=1))  # Europe/Berlin in winter
FIRST = datetime.datetime(2027, 1, 4, 8, 0, tzinfo=ZONE)


def iso(moment):
    return moment.isoformat(timespec="seconds")


def run(helper, store, request):
    child = subprocess.run([helper], input=json.dumps(request).encode(), capture_output=True, timeout=30,
                           env={**os.environ, "XDG_DATA_HOME": store, "TZ": "Europe/Berlin"})
    if child.returncode != 0 or child.stderr:
        raise SystemExit(f"{request}: exit status {child.returncode}, standard error {child.stderr[:300]!r}")
    answer = json.loads(child.stdout)
    if not answer["ok"]:
        raise SystemExit(f"{request}: {answer}")
    return answer["payload"]


def cycle(round_number):
    """Ten requests: two creates, each followed by a list that must show it."""
    moment = FIRST + datetime.timedelta(minutes=90 * round_number)  # January to March, weekdays and nights alike
    window = {"from": iso(moment - datetime.timedelta(hours=1)), "to": iso(moment + datetime.timedelta(hours=1))}
    title = f"Flood {round_number} – Überstunden"
    return [
        ("event", {"op": "create", "title": title, "start": iso(moment), "location": "Room 4"}),
        ("check", {"op": "list", **window}),
        ("other", {"op": "contacts", "query": "ana"}),
        ("other", {"op": "status"}),
        ("reminder", {"op": "create", "kind": "reminder", "title": title, "due": iso(moment)}),
        ("check", {"op": "list", "kind": "reminder", **window}),
        ("other", {"op": "contacts", "query": "030 1234567"}),
        ("other", {"op": "request", "area": "contacts"}),
        ("other", {"op": "contacts", "query": "ana@acme.example"}),
        ("other", {"op": "status"}),
    ]


def check_files(root, created):
    """Every created item is a whole file of its own, readable by its owner only; no temporary is left."""
    problems = []
    seen = set()
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            if name.startswith(".") or name.endswith(".tmp"):
                problems.append(f"left behind: {path}")
            stem = name.removesuffix(".ics")
            if stem in created:
                seen.add(stem)
                with open(path, "rb") as file:
                    text = file.read()
                if not text.startswith(b"BEGIN:VCALENDAR") or not text.endswith(b"END:VCALENDAR\r\n"):
                    problems.append(f"not whole: {path}")
                if os.stat(path).st_mode & 0o777 != 0o600:
                    problems.append(f"mode {oct(os.stat(path).st_mode & 0o777)}: {path}")
    problems += [f"lost: {uid}" for uid in sorted(set(created) - seen)]
    return problems


def main():
    helper, example = sys.argv[1], sys.argv[2]
    processes = int(sys.argv[3]) if len(sys.argv) > 3 else 10_000
    with tempfile.TemporaryDirectory() as store:
        shutil.copytree(example, store, dirs_exist_ok=True)
        created = []
        done = 0
        round_number = 0
        while done < processes:
            last = None
            for role, request in cycle(round_number):
                if done == processes:
                    break
                payload = run(helper, store, request)
                done += 1
                if role in ("event", "reminder"):
                    last = payload["id"]
                    created.append(last)
                elif role == "check" and last not in [item["id"] for item in payload["items"]]:
                    raise SystemExit(f"created {last} is missing from {request}")
            round_number += 1
        problems = check_files(os.path.join(store, "kelvo", "pim"), set(created))
    print(f"{done} processes, {len(created)} items created, every one listed and whole on disk")
    if problems:
        sys.exit("\n".join(problems[:20]))


if __name__ == "__main__":
    main()

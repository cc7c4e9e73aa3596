#!/usr/bin/env python3
"""kelvo-pim and Debian's khal on one store: what one writes, the other lists
at the same times.

usage: khal_test.py KELVO_PIM"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

ZONE = "Europe/Berlin"


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def main():
    pim = os.path.abspath(sys.argv[1])
    if shutil.which("khal") is None:
        fail("Debian's khal is not installed (scripts/setup.sh installs it)")
    with tempfile.TemporaryDirectory(prefix="kelvo-khal-") as data:
        calendar = os.path.join(data, "kelvo", "pim", "calendars", "work")
        os.makedirs(calendar)
        with open(os.path.join(data, "kelvo", "pim", "access.json"), "w") as access:
            access.write('{"calendar": "fullAccess"}')
        config = os.path.join(data, "khal.conf")
        with open(config, "w") as out:
            out.write(f"""[calendars]
[[work]]
path = {calendar}
type = calendar
[locale]
local_timezone = {ZONE}
default_timezone = {ZONE}
timeformat = %H:%M
dateformat = %Y-%m-%d
longdateformat = %Y-%m-%d
datetimeformat = %Y-%m-%d %H:%M
longdatetimeformat = %Y-%m-%d %H:%M
[default]
default_calendar = work
[sqlite]
path = {os.path.join(data, 'khal.db')}
""")
        environment = {**os.environ, "TZ": ZONE, "XDG_DATA_HOME": data}

        def khal(*arguments):
            return subprocess.run(["khal", "-c", config, *arguments], env=environment, check=True,
                                  capture_output=True, text=True).stdout

        def kelvo(request):
            answer = subprocess.run([pim], input=json.dumps(request), env=environment, capture_output=True, text=True)
            return json.loads(answer.stdout)

        khal("new", "-a", "work", "2026-11-03", "10:00", "11:00", "Planning")
        khal("new", "-a", "work", "-r", "weekly", "2026-11-04", "09:00", "09:30", "Standup")
        khal("new", "-a", "work", "2026-11-05", "Trip")
        listed = kelvo({"op": "list", "from": "2026-11-01T00:00:00+01:00", "to": "2026-11-15T00:00:00+01:00"})
        seen = [(item["start"], item["end"], item["title"], item["allDay"]) for item in listed["payload"]["items"]]
        expected = [
            ("2026-11-03T10:00:00+01:00", "2026-11-03T11:00:00+01:00", "Planning", False),
            ("2026-11-04T09:00:00+01:00", "2026-11-04T09:30:00+01:00", "Standup", False),
            ("2026-11-05T00:00:00+01:00", "2026-11-06T00:00:00+01:00", "Trip", True),
            ("2026-11-11T09:00:00+01:00", "2026-11-11T09:30:00+01:00", "Standup", False),
        ]
        if seen != expected:
            fail(f"kelvo-pim lists khal's events as {seen}, not {expected}")

        for request in ({"op": "create", "title": "Review", "start": "2026-11-20T14:00:00+01:00",
                         "end": "2026-11-20T15:30:00+01:00"},
                        {"op": "create", "title": "Holiday", "allDay": True, "start": "2026-11-23T00:00:00+01:00",
                         "end": "2026-11-24T00:00:00+01:00"}):
            if not kelvo(request).get("ok"):
                fail(f"kelvo-pim could not create {request}")
        shown = khal("list", "--format", "{start} {end} {title}", "2026-11-20", "7d").splitlines()
        for line in ("2026-11-20 14:00 2026-11-20 15:30 Review", "2026-11-23 2026-11-24 Holiday"):
            if line not in shown:
                fail(f"khal does not list {line!r} among {shown}")
    print("ok: khal's events listed by kelvo-pim, kelvo-pim's listed by khal, at the same times")


if __name__ == "__main__":
    main()

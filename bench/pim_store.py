#!/usr/bin/env python3
"""A store of 10,000 events (a third recurring, in several zones) and 10,000
contacts: times "list" over 31 days and "contacts" by name, each a whole
kelvo-pim process, beside khal (with its cache warm) and khard on the same
store in the same run. Then a store of 1,000 events whose rules began ten
or more years ago (hourly, daily, weekly), listed over 31 days beside khal
(whose first list builds its cache of those rules: about a quarter of an hour
on a 2-core machine)."""
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

EVENTS = 10_000
CONTACTS = 10_000
RUNS = 5
ZONES = ["Europe/Berlin", "America/New_York", "Asia/Tokyo"]


def write_store(root):
    random.seed(3)
    calendar = os.path.join(root, "kelvo", "pim", "calendars", "work")
    book = os.path.join(root, "kelvo", "pim", "contacts", "people")
    os.makedirs(calendar)
    os.makedirs(book)
    with open(os.path.join(root, "kelvo", "pim", "access.json"), "w") as access:
        access.write('{"calendar":"fullAccess","contacts":"fullAccess"}')
    for n in range(EVENTS):
        day = 1 + n % 28
        month = 1 + (n // 28) % 12
        zone = ZONES[n % 3]
        rule = "RRULE:FREQ=WEEKLY\r\n" if n % 3 == 0 else ""
        with open(os.path.join(calendar, f"event{n:05}.ics"), "w", newline="") as out:
            out.write(f"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:event{n}\r\n"
                      f"DTSTAMP:20260101T000000Z\r\nDTSTART;TZID={zone}:2026{month:02}{day:02}T{8 + n % 10:02}0000\r\n"
                      f"DTEND;TZID={zone}:2026{month:02}{day:02}T{9 + n % 10:02}0000\r\n{rule}SUMMARY:Event {n}\r\n"
                      f"END:VEVENT\r\nEND:VCALENDAR\r\n")
    first = ["Ana", "Ben", "Chloé", "David", "Eva", "Farid", "Greta", "Hugo", "Ines", "Jonas"]
    last = ["López", "Smith", "Müller", "Rossi", "Dubois", "Novak", "Kim", "Silva", "Berg", "Costa"]
    for n in range(CONTACTS):
        given, family = first[n % 10], last[(n // 10) % 10] + str(n // 100)
        with open(os.path.join(book, f"card{n:05}.vcf"), "w", newline="") as out:
            out.write(f"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card{n}\r\nFN:{given} {family}\r\nN:{family};{given};;;\r\n"
                      f"EMAIL:{given.lower()}.{n}@example.com\r\nTEL:+49 30 {1000000 + n}\r\nEND:VCARD\r\n")
    return calendar, book


OLD_RULES = 1_000


def write_old_rules(root):
    random.seed(4)
    calendar = os.path.join(root, "kelvo", "pim", "calendars", "old")
    os.makedirs(calendar)
    rules = ["FREQ=HOURLY;INTERVAL=8", "FREQ=DAILY", "FREQ=WEEKLY;BYDAY=MO,TH"]
    for n in range(OLD_RULES):
        zone = ZONES[n % 3]
        year = 2000 + n % 17
        with open(os.path.join(calendar, f"old{n:04}.ics"), "w", newline="") as out:
            out.write(f"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:old{n}\r\n"
                      f"DTSTAMP:20260101T000000Z\r\nDTSTART;TZID={zone}:{year}0{1 + n % 9}1{n % 10}T{n % 24:02}1500\r\n"
                      f"DURATION:PT45M\r\nRRULE:{rules[n % 3]}\r\nSUMMARY:Old {n}\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
    return calendar


def khal_config(root, name, calendar):
    """khal's settings for the one calendar, with its cache in `root`."""
    path = os.path.join(root, "khal.conf")
    with open(path, "w") as out:
        out.write(f"[calendars]\n[[{name}]]\npath = {calendar}\ntype = calendar\n[locale]\n"
                  f"local_timezone = Europe/Berlin\ndefault_timezone = Europe/Berlin\n"
                  f"timeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                  f"datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                  f"[default]\ndefault_calendar = {name}\n"
                  f"[sqlite]\npath = {root}/khal.db\n")
    return path


def median_ms(command, environment, stdin=None):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        subprocess.run(command, input=stdin, env=environment, stdout=subprocess.DEVNULL, check=True)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
    with tempfile.TemporaryDirectory() as root:
        calendar, book = write_store(root)
        khal = khal_config(root, "work", calendar)
        khard_config = os.path.join(root, "khard.conf")
        with open(khard_config, "w") as out:
            out.write(f"[addressbooks]\n[[people]]\npath = {book}\n[general]\neditor = true\nmerge_editor = true\n")
        environment = {**os.environ, "XDG_DATA_HOME": root, "TZ": "Europe/Berlin"}
        pim = f"{build}/pim/kelvo-pim"
        listing = json.dumps({"op": "list", "from": "2026-03-01T00:00:00+01:00", "to": "2026-04-01T00:00:00+02:00"}).encode()
        search = json.dumps({"op": "contacts", "query": "greta mül"}).encode()
        subprocess.run(["khal", "-c", khal, "list", "2026-03-01", "31d"], env=environment,
                       stdout=subprocess.DEVNULL, check=True)  # warms khal's cache
        results = {
            "kelvo-pim list (31 days)": median_ms([pim], environment, listing),
            "khal list (31 days, warm cache)": median_ms(["khal", "-c", khal, "list", "2026-03-01", "31d"], environment),
            "kelvo-pim contacts (by name)": median_ms([pim], environment, search),
            "khard list (by name)": median_ms(["khard", "-c", khard_config, "list", "greta"], environment),
        }
    with tempfile.TemporaryDirectory() as root:
        calendar = write_old_rules(root)
        with open(os.path.join(root, "kelvo", "pim", "access.json"), "w") as access:
            access.write('{"calendar":"fullAccess"}')
        khal = khal_config(root, "old", calendar)
        environment = {**os.environ, "XDG_DATA_HOME": root, "TZ": "Europe/Berlin"}
        subprocess.run(["khal", "-c", khal, "list", "2026-03-01", "31d"], env=environment,
                       stdout=subprocess.DEVNULL, check=True)
        results["kelvo-pim list, 1,000 old rules"] = median_ms([pim], environment, listing)
        results["khal list, 1,000 old rules (warm)"] = median_ms(
            ["khal", "-c", khal, "list", "2026-03-01", "31d"], environment)
    for name, ms in results.items():
        print(f"{name:34} median {ms:8.1f} ms")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""kelvo-pim beside a real sync: a CalDAV/CardDAV server on loopback with a
temporary storage, vdirsyncer syncing one calendar, one task list and one
address book into the store, and todoman reading it.

1. Items put on the server are listed and found exactly after a sync.
2. An event and a reminder created by kelvo-pim reach the server, and todoman
   lists the reminder.
3. Syncing again changes nothing: no conflicts, nothing duplicated.

Usage: caldav_round_trip_test.py KELVO_PIM"""
import base64
import contextlib
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import xml.etree.ElementTree as ElementTree

import icalendar

PIM = sys.argv.pop(1) if len(sys.argv) > 1 else "build/default/pim/kelvo-pim"
USER = "kelvo"
# Without authentication the server takes the user from the Basic credentials and accepts any password.
CREDENTIALS = {"Authorization": "Basic " + base64.b64encode(f"{USER}:any".encode()).decode()}

STANDUP = """BEGIN:VCALENDAR\r
VERSION:2.0\r
PRODID:-//test//EN\r
BEGIN:VEVENT\r
UID:standup\r
DTSTAMP:20260101T000000Z\r
DTSTART;TZID=Europe/Berlin:20261102T090000\r
DTEND;TZID=Europe/Berlin:20261102T091500\r
RRULE:FREQ=DAILY;COUNT=5\r
SUMMARY:Standup\r
END:VEVENT\r
BEGIN:VEVENT\r
UID:standup\r
DTSTAMP:20260101T000000Z\r
RECURRENCE-ID;TZID=Europe/Berlin:20261104T090000\r
DTSTART;TZID=Europe/Berlin:20261104T110000\r
DTEND;TZID=Europe/Berlin:20261104T111500\r
SUMMARY:Standup\\, later\r
END:VEVENT\r
END:VCALENDAR\r
"""

HOLIDAY = """BEGIN:VCALENDAR\r
VERSION:2.0\r
PRODID:-//test//EN\r
BEGIN:VEVENT\r
UID:holiday\r
DTSTAMP:20260101T000000Z\r
DTSTART;VALUE=DATE:20261106\r
DTEND;VALUE=DATE:20261107\r
SUMMARY:Holiday\r
END:VEVENT\r
END:VCALENDAR\r
"""

TAXES = """BEGIN:VCALENDAR\r
VERSION:2.0\r
PRODID:-//test//EN\r
BEGIN:VTIMEZONE\r
TZID:America/New_York\r
BEGIN:STANDARD\r
DTSTART:19701101T020000\r
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r
TZOFFSETFROM:-0400\r
TZOFFSETTO:-0500\r
END:STANDARD\r
BEGIN:DAYLIGHT\r
DTSTART:19700308T020000\r
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r
TZOFFSETFROM:-0500\r
TZOFFSETTO:-0400\r
END:DAYLIGHT\r
END:VTIMEZONE\r
BEGIN:VTODO\r
UID:taxes\r
DTSTAMP:20260101T000000Z\r
SUMMARY:File the taxes\r
DUE;TZID=America/New_York:20261103T170000\r
STATUS:NEEDS-ACTION\r
END:VTODO\r
END:VCALENDAR\r
"""


def card(uid, name, email):
    return (f"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:{uid}\r\nFN:{name}\r\nN:{name.split()[1]};{name.split()[0]};;;\r\n"
            f"EMAIL:{email}\r\nEND:VCARD\r\n")


CARDS = {"ana": card("ana", "Ana López", "ana@example.com"), "ben": card("ben", "Ben Müller", "ben@example.com")}


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Server:
    """The CalDAV/CardDAV server, on loopback, without authentication, for the test's lifetime."""

    def __init__(self, folder):
        self.base = f"http://127.0.0.1:{free_port()}"
        host = self.base.removeprefix("http://")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-m", "radicale", "--server-hosts", host, "--auth-type", "none",
             "--storage-filesystem-folder", folder, "--logging-level", "warning"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while True:
            with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", int(host.split(":")[1])), 1):
                break
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("the server did not start")
            time.sleep(0.1)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)

    def request(self, method, path, body=None, headers=None):
        request = urllib.request.Request(self.base + path, data=body.encode() if body else None, method=method,
                                         headers={**CREDENTIALS, **(headers or {})})
        with urllib.request.urlopen(request, timeout=10) as response:
            return response.read().decode()

    def make_collection(self, path, components=None):
        if components is None:
            resource = "<resourcetype><collection/><CR:addressbook/></resourcetype>"
            supported = ""
        else:
            resource = "<resourcetype><collection/><C:calendar/></resourcetype>"
            supported = ("<C:supported-calendar-component-set>" +
                         "".join(f'<C:comp name="{name}"/>' for name in components) +
                         "</C:supported-calendar-component-set>")
        self.request("MKCOL", path, f"""<?xml version="1.0"?>
<mkcol xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav" xmlns:CR="urn:ietf:params:xml:ns:carddav">
<set><prop>{resource}{supported}</prop></set></mkcol>""")

    def put(self, path, body, kind):
        self.request("PUT", path, body, {"Content-Type": kind})

    def items(self, collection):
        """Every item of the collection, fetched one by one: its path and text."""
        listing = self.request("PROPFIND", collection, '<?xml version="1.0"?><propfind xmlns="DAV:"><prop><getetag/></prop></propfind>',
                               {"Depth": "1"})
        paths = [href.text for href in ElementTree.fromstring(listing).iter("{DAV:}href")]
        return {path: self.request("GET", path) for path in paths if path.rstrip("/") != collection.rstrip("/")}


class RoundTrip(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        root = self.directory.name
        self.server = Server(os.path.join(root, "server"))
        self.addCleanup(self.server.stop)
        self.store = os.path.join(root, "data", "kelvo", "pim")
        os.makedirs(self.store)
        with open(os.path.join(self.store, "access.json"), "w") as access:
            access.write('{"calendar":"fullAccess","reminders":"fullAccess","contacts":"fullAccess"}')
        self.environment = {**os.environ, "XDG_DATA_HOME": os.path.join(root, "data"), "TZ": "Europe/Berlin"}
        self.config = os.path.join(root, "vdirsyncer.conf")
        with open(self.config, "w") as out:
            out.write(f'[general]\nstatus_path = "{root}/status/"\n')
            for pair, kind, area, extension in [("work", "caldav", "calendars", ".ics"), ("tasks", "caldav", "reminders", ".ics"),
                                                ("people", "carddav", "contacts", ".vcf")]:
                out.write(f'[pair {pair}]\na = "{pair}_local"\nb = "{pair}_remote"\ncollections = ["{pair}"]\n'
                          f'conflict_resolution = "a wins"\n'
                          f'[storage {pair}_local]\ntype = "filesystem"\npath = "{self.store}/{area}/"\nfileext = "{extension}"\n'
                          f'[storage {pair}_remote]\ntype = "{kind}"\nurl = "{self.server.base}/{USER}/"\n'
                          f'username = "{USER}"\npassword = "any"\n')

    def sync(self):
        for command in (["discover"], ["sync"]):
            run = subprocess.run(["vdirsyncer", "-c", self.config, *command], input="y\n" * 10, text=True,
                                 capture_output=True, env=self.environment, timeout=120)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return run.stdout + run.stderr

    def pim(self, request):
        run = subprocess.run([PIM], input=json.dumps(request), text=True, capture_output=True, env=self.environment,
                             timeout=30)
        self.assertEqual(run.stderr, "")
        return json.loads(run.stdout)

    def test_round_trip(self):
        server = self.server
        server.request("PROPFIND", f"/{USER}/", headers={"Depth": "0"})  # the server makes the user's home
        server.make_collection(f"/{USER}/work/", ["VEVENT"])
        server.make_collection(f"/{USER}/tasks/", ["VTODO"])
        server.make_collection(f"/{USER}/people/")
        server.put(f"/{USER}/work/standup.ics", STANDUP, "text/calendar")
        server.put(f"/{USER}/work/holiday.ics", HOLIDAY, "text/calendar")
        server.put(f"/{USER}/tasks/taxes.ics", TAXES, "text/calendar")
        for uid, text in CARDS.items():
            server.put(f"/{USER}/people/{uid}.vcf", text, "text/vcard")
        self.sync()

        # 1. What the server holds, listed and found exactly.
        period = {"from": "2026-11-02T00:00:00+01:00", "to": "2026-11-09T00:00:00+01:00"}
        events = self.pim({"op": "list", **period})["payload"]["items"]
        self.assertEqual([(e["start"], e["title"]) for e in events], [
            ("2026-11-02T09:00:00+01:00", "Standup"),
            ("2026-11-03T09:00:00+01:00", "Standup"),
            ("2026-11-04T11:00:00+01:00", "Standup, later"),
            ("2026-11-05T09:00:00+01:00", "Standup"),
            ("2026-11-06T00:00:00+01:00", "Holiday"),
            ("2026-11-06T09:00:00+01:00", "Standup"),
        ])
        self.assertTrue(events[4]["allDay"])
        reminders = self.pim({"op": "list", "kind": "reminder", **period})["payload"]["items"]
        self.assertEqual([(r["due"], r["title"]) for r in reminders], [("2026-11-03T23:00:00+01:00", "File the taxes")])
        people = self.pim({"op": "contacts", "query": "muller"})["payload"]["people"]
        self.assertEqual([(p["name"], p["emails"]) for p in people], [("Ben Müller", ["ben@example.com"])])

        # 2. New items reach the server, and todoman reads the reminder.
        made = self.pim({"op": "create", "title": "Review", "start": "2026-11-05T14:00:00+01:00"})
        todo = self.pim({"op": "create", "kind": "reminder", "title": "Send the report", "due": "2026-11-05T09:30:00+01:00"})
        self.assertTrue(made["ok"] and todo["ok"], (made, todo))
        self.sync()
        on_server = {}
        for collection in ("work", "tasks"):
            for text in server.items(f"/{USER}/{collection}/").values():
                for component in icalendar.Calendar.from_ical(text).walk():
                    if component.name in ("VEVENT", "VTODO") and "RECURRENCE-ID" not in component:
                        on_server[str(component["UID"])] = component
        review = on_server[made["payload"]["id"]]
        self.assertEqual((str(review["SUMMARY"]), review["DTSTART"].dt.isoformat()), ("Review", "2026-11-05T13:00:00+00:00"))
        report = on_server[todo["payload"]["id"]]
        self.assertEqual((str(report["SUMMARY"]), report["DUE"].dt.isoformat()), ("Send the report", "2026-11-05T09:30:00+01:00"))
        todoman = os.path.join(self.directory.name, "todoman.py")
        with open(todoman, "w") as out:
            out.write(f'path = "{self.store}/reminders/*"\ndate_format = "%Y-%m-%d"\ntime_format = "%H:%M"\n'
                      f'default_list = "tasks"\ncache_path = "{self.directory.name}/todoman.sqlite3"\n')
        listed = subprocess.run(["todoman", "--config", todoman, "--porcelain", "list"], capture_output=True, text=True,
                                env=self.environment, timeout=60)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(sorted(t["summary"] for t in json.loads(listed.stdout)), ["File the taxes", "Send the report"])

        # 3. A second sync changes nothing.
        before = {collection: server.items(f"/{USER}/{collection}/") for collection in ("work", "tasks", "people")}
        log = self.sync()
        self.assertNotIn("conflict", log.lower())
        after = {collection: server.items(f"/{USER}/{collection}/") for collection in ("work", "tasks", "people")}
        self.assertEqual(after, before)
        self.assertEqual({c: len(items) for c, items in after.items()}, {"work": 3, "tasks": 2, "people": 2})
        self.assertEqual(len(os.listdir(f"{self.store}/calendars/work")), 3)


if __name__ == "__main__":
    unittest.main()

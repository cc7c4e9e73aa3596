#!/usr/bin/env python3
"""kelvo-pim over the desktop's own store (Evolution Data Server) beside the
files: the same items in both, one table of requests, the same answers.

A private session bus activates the store's registry and factories in a
private home, whose sources are key files: a local calendar "Work" with
recurring events and every kind of exception to their rules (occurrences
moved into and out of the period, cancelled, excluded, added), a read-only calendar
"Holidays", a task list "Home" and an address book "People". Items created
through kelvo-pim are read back with the store's own client and found in the
calendar file the desktop's calendar apps read. A store that stops answering
fails the request once its time limit has passed.

usage: eds_test.py KELVO_PIM   (run it with the system's Python: it uses the store's GObject bindings)"""
import json
import os
import signal
import subprocess
import sys
import tempfile

ZONE = "Europe/Berlin"
ACCESS = {"calendar": "fullAccess", "reminders": "fullAccess", "contacts": "fullAccess"}


def calendar_file(*items):
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + "".join(items) + "END:VCALENDAR\r\n"


def item(kind, uid, *lines):
    return f"BEGIN:{kind}\r\nUID:{uid}\r\nDTSTAMP:20260101T000000Z\r\n" + "".join(l + "\r\n" for l in lines) + f"END:{kind}\r\n"


WORK = calendar_file(
    item("VEVENT", "standup", "SUMMARY:Standup", "DTSTART;TZID=Europe/Berlin:20261130T090000",
         "DTEND;TZID=Europe/Berlin:20261130T091500", "RRULE:FREQ=DAILY;COUNT=5"),
    # The occurrence of 2 December moved to the afternoon ("this instance only").
    item("VEVENT", "standup", "SUMMARY:Standup (moved)", "RECURRENCE-ID;TZID=Europe/Berlin:20261202T090000",
         "DTSTART;TZID=Europe/Berlin:20261202T160000", "DTEND;TZID=Europe/Berlin:20261202T161500"),
    # Every kind of exception to a rule: an occurrence moved out of the week and one moved into it,
    # one cancelled, one excluded, one added.
    item("VEVENT", "retro", "SUMMARY:Retro", "DTSTART;TZID=Europe/Berlin:20261118T093000",
         "DTEND;TZID=Europe/Berlin:20261118T100000", "RRULE:FREQ=WEEKLY;COUNT=4"),
    item("VEVENT", "retro", "SUMMARY:Retro (moved out)", "RECURRENCE-ID;TZID=Europe/Berlin:20261202T093000",
         "DTSTART;TZID=Europe/Berlin:20261210T093000", "DTEND;TZID=Europe/Berlin:20261210T100000"),
    item("VEVENT", "retro", "SUMMARY:Retro (moved in)", "RECURRENCE-ID;TZID=Europe/Berlin:20261125T093000",
         "DTSTART;TZID=Europe/Berlin:20261201T150000", "DTEND;TZID=Europe/Berlin:20261201T153000"),
    item("VEVENT", "lunch", "SUMMARY:Lunch", "DTSTART;TZID=Europe/Berlin:20261201T120000",
         "DTEND;TZID=Europe/Berlin:20261201T130000", "RRULE:FREQ=DAILY;COUNT=4",
         "EXDATE;TZID=Europe/Berlin:20261202T120000", "RDATE;TZID=Europe/Berlin:20261205T120000"),
    item("VEVENT", "lunch", "SUMMARY:Lunch", "RECURRENCE-ID;TZID=Europe/Berlin:20261203T120000", "STATUS:CANCELLED",
         "DTSTART;TZID=Europe/Berlin:20261203T120000", "DTEND;TZID=Europe/Berlin:20261203T130000"),
    item("VEVENT", "review", "SUMMARY:Review", "LOCATION:Room 4", "DTSTART:20261203T130000Z", "DTEND:20261203T140000Z"),
    item("VEVENT", "offsite", "SUMMARY:Offsite", "DTSTART;VALUE=DATE:20261204", "DTEND;VALUE=DATE:20261205"))
HOLIDAYS = calendar_file(item("VEVENT", "feast", "SUMMARY:Feast", "DTSTART;VALUE=DATE:20261201",
                              "DTEND;VALUE=DATE:20261202"))
HOME = calendar_file(
    item("VTODO", "milk", "SUMMARY:Milk", "DUE;TZID=Europe/Berlin:20261201T180000"),
    item("VTODO", "taxes", "SUMMARY:Taxes", "DUE;VALUE=DATE:20261203", "STATUS:COMPLETED"),
    item("VTODO", "later", "SUMMARY:Later", "DUE:20270110T100000Z"))
CARDS = [
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Élise Smith\r\nN:Smith;Ann;;;\r\nORG:Acme\r\n"
    "EMAIL:Ann@Example.org\r\nTEL:+49 30 1234567\r\nEND:VCARD\r\n",
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bob\r\nFN:Bob Jones\r\nN:Jones;Bob;Quincy;;\r\nEMAIL:bob@example.org\r\nEND:VCARD\r\n",
]

WEEK = {"from": "2026-11-30T00:00:00+01:00", "to": "2026-12-07T00:00:00+01:00"}
# One table for both stores.
REQUESTS = [
    ("status", {"op": "status"}),
    ("events of the week", {"op": "list", **WEEK}),
    ("events of one calendar", {"op": "list", **WEEK, "calendar": "Holidays"}),
    ("an unknown calendar", {"op": "list", **WEEK, "calendar": "Nowhere"}),
    ("reminders of the week", {"op": "list", "kind": "reminder", **WEEK}),
    ("contacts by name, accents ignored", {"op": "contacts", "query": "elise"}),
    ("contacts by a middle name the full name leaves out", {"op": "contacts", "query": "quin"}),
    ("contacts by e-mail, case ignored", {"op": "contacts", "query": "ann@example.ORG"}),
    ("contacts by phone, without the country code", {"op": "contacts", "query": "030 1234567"}),
    ("nobody", {"op": "contacts", "query": "Zed"}),
    ("a read-only calendar", {"op": "create", "title": "Nope", "start": "2026-12-01T10:00:00+01:00",
                              "calendar": "Holidays"}),
]


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def eds_home(base):
    """A home whose desktop store holds the items; the file store has only the consent."""
    home = os.path.join(base, "eds")
    sources = os.path.join(home, ".config", "evolution", "sources")
    data = os.path.join(home, ".local", "share")

    def source(uid, name, section, extra=""):
        write(os.path.join(sources, uid + ".source"),
              f"[Data Source]\nDisplayName={name}\nEnabled=true\nParent=local-stub\n\n[{section}]\nBackendName=local\n{extra}")

    source("work", "Work", "Calendar")
    write(os.path.join(data, "evolution", "calendar", "work", "calendar.ics"), WORK)
    holidays = os.path.join(base, "holidays.ics")
    write(holidays, HOLIDAYS)
    source("holidays", "Holidays", "Calendar", f"\n[Local Backend]\nCustomFile=file://{holidays}\nWritable=false\n")
    source("home", "Home", "Task List")
    write(os.path.join(data, "evolution", "tasks", "home", "tasks.ics"), HOME)
    source("people", "People", "Address Book")
    # The built-in sources stay, unused: the items are in the ones above.
    for builtin, section in [("system-calendar", "Calendar"), ("system-task-list", "Task List"),
                             ("system-address-book", "Address Book"), ("birthdays", "Calendar")]:
        write(os.path.join(sources, builtin + ".source"), f"[Data Source]\nEnabled=false\n\n[{section}]\n")
    write(os.path.join(data, "kelvo", "pim", "access.json"), json.dumps(ACCESS))
    return home


def files_home(base):
    home = os.path.join(base, "files")
    root = os.path.join(home, ".local", "share", "kelvo", "pim")
    write(os.path.join(root, "access.json"), json.dumps(ACCESS))
    for area, directory, title, text in [("calendars", "work", "Work", WORK), ("calendars", "holidays", "Holidays", HOLIDAYS),
                                         ("reminders", "home", "Home", HOME)]:
        write(os.path.join(root, area, directory, "displayname"), title)
        write(os.path.join(root, area, directory, "items.ics"), text)
    os.chmod(os.path.join(root, "calendars", "holidays"), 0o555)
    for number, card in enumerate(CARDS):
        write(os.path.join(root, "contacts", "people", f"{number}.vcf"), card)
    return home


def environment(home, store=None):
    variables = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
    variables.update(HOME=home, TZ=ZONE, LANG="C.UTF-8", XDG_CONFIG_HOME=os.path.join(home, ".config"),
                     XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
    variables.pop("KELVO_PIM_STORE", None)
    if store:
        variables["KELVO_PIM_STORE"] = store
    return variables


def start_bus(home):
    """A session bus of the test's own; the store's services it starts live in the home."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], stdout=subprocess.PIPE,
                           env=environment(home), start_new_session=True, text=True)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    return bus


def ask(pim, home, request, store=None):
    done = subprocess.run([pim], input=json.dumps(request).encode(), capture_output=True,
                          env=environment(home, store), timeout=60)
    try:
        return json.loads(done.stdout)
    except json.JSONDecodeError:
        fail(f"{request}: no answer; exit status {done.returncode}; {done.stderr.decode(errors='replace')[-2000:]}")


def add_cards(home):
    """Contacts go into the store through its own client (its address books are databases)."""
    script = f"""
import gi
gi.require_version("EBook", "1.2"); gi.require_version("EDataServer", "1.2"); gi.require_version("EBookContacts", "1.2")
from gi.repository import EBook, EBookContacts, EDataServer
registry = EDataServer.SourceRegistry.new_sync(None)
client = EBook.BookClient.connect_sync(registry.ref_source("people"), 2**32 - 1, None)  # a wait of -1 connects at once
client.add_contacts_sync([EBookContacts.Contact.new_from_vcard(card) for card in {CARDS!r}], 0, None)
"""
    subprocess.run(["/usr/bin/python3", "-c", script], env=environment(home), check=True, timeout=60)


def read_back(home, uid):
    """The created event as the store's own client gives it."""
    script = f"""
import gi
gi.require_version("ECal", "2.0"); gi.require_version("EDataServer", "1.2")
from gi.repository import ECal, EDataServer
registry = EDataServer.SourceRegistry.new_sync(None)
client = ECal.Client.connect_sync(registry.ref_source("work"), ECal.ClientSourceType.EVENTS, 2**32 - 1, None)
ok, component = client.get_object_sync({uid!r}, None, None)
print(component.as_ical_string())
"""
    return subprocess.run(["/usr/bin/python3", "-c", script], env=environment(home), check=True, timeout=60,
                          capture_output=True, text=True).stdout


def move_occurrence(home):
    """Moves the standup of 3 December to the evening through the store's own client, this occurrence only."""
    moved = item("VEVENT", "standup", "SUMMARY:Standup (late)", "RECURRENCE-ID;TZID=Europe/Berlin:20261203T090000",
                 "DTSTART;TZID=Europe/Berlin:20261203T170000", "DTEND;TZID=Europe/Berlin:20261203T171500")
    script = f"""
import gi
gi.require_version("ECal", "2.0"); gi.require_version("EDataServer", "1.2"); gi.require_version("ICalGLib", "3.0")
from gi.repository import ECal, EDataServer, ICalGLib
registry = EDataServer.SourceRegistry.new_sync(None)
client = ECal.Client.connect_sync(registry.ref_source("work"), ECal.ClientSourceType.EVENTS, 2**32 - 1, None)
client.modify_object_sync(ICalGLib.Component.new_from_string({moved!r}), ECal.ObjModType.THIS,
                          ECal.OperationFlags.NONE, None)
"""
    subprocess.run(["/usr/bin/python3", "-c", script], env=environment(home), check=True, timeout=60)


def factory(name):
    """The pid of the store's service of that name running for this test's bus, or None."""
    found = subprocess.run(["pgrep", "-f", name], capture_output=True, text=True).stdout.split()
    for pid in found:
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if os.environ["DBUS_SESSION_BUS_ADDRESS"].encode() in environ.read():
                    return int(pid)
        except OSError:
            continue
    return None


def titles(answer):
    return [(entry["start"] if "start" in entry else entry.get("due"), entry["title"]) for entry in answer["payload"]["items"]]


def main():
    pim = os.path.abspath(sys.argv[1])
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory(prefix="kelvo-eds-") as base:
        eds, files = eds_home(base), files_home(base)
        bus = start_bus(eds)
        try:
            converse(pim, base, eds, files, check)
        finally:
            os.killpg(bus.pid, signal.SIGTERM)  # the bus and the store's services it started
            bus.wait()

    if failures:
        print("FAIL:\n  " + "\n  ".join(failures))
        sys.exit(1)
    print("ok")


def converse(pim, base, eds, files, check):
    add_cards(eds)
    for name, request in REQUESTS:
        from_files, from_eds = ask(pim, files, request), ask(pim, eds, request, "eds")
        check(from_eds == from_files, f"{name}: the desktop's store answers {from_eds}, the files {from_files}")
    middle = ask(pim, eds, {"op": "contacts", "query": "quin"}, "eds")
    check([person["name"] for person in middle["payload"]["people"]] == ["Bob Jones"], f"found by a middle name: {middle}")

    week = ask(pim, eds, {"op": "list", **WEEK}, "eds")
    check(sorted(week["payload"]["calendars"]) == ["Holidays", "Work"], f"calendars: {week}")
    check(titles(week) == [("2026-11-30T09:00:00+01:00", "Standup"), ("2026-12-01T00:00:00+01:00", "Feast"),
                           ("2026-12-01T09:00:00+01:00", "Standup"), ("2026-12-01T12:00:00+01:00", "Lunch"),
                           ("2026-12-01T15:00:00+01:00", "Retro (moved in)"),
                           ("2026-12-02T16:00:00+01:00", "Standup (moved)"),
                           ("2026-12-03T09:00:00+01:00", "Standup"), ("2026-12-03T14:00:00+01:00", "Review"),
                           ("2026-12-04T00:00:00+01:00", "Offsite"), ("2026-12-04T09:00:00+01:00", "Standup"),
                           ("2026-12-04T12:00:00+01:00", "Lunch"), ("2026-12-05T12:00:00+01:00", "Lunch")],
          f"the week, moved occurrences at their new times only, other exceptions kept: {titles(week)}")
    check(titles(week) == titles(ask(pim, files, {"op": "list", **WEEK})), "the same week from the files")
    move_occurrence(eds)
    moved = titles(ask(pim, eds, {"op": "list", **WEEK, "calendar": "Work"}, "eds"))
    check(("2026-12-03T17:00:00+01:00", "Standup (late)") in moved and ("2026-12-03T09:00:00+01:00", "Standup") not in moved,
          f"an occurrence moved in the store is listed at its new time only: {moved}")
    reminders = ask(pim, eds, {"op": "list", "kind": "reminder", **WEEK}, "eds")
    check(titles(reminders) == [("2026-12-01T18:00:00+01:00", "Milk")], f"open reminders: {reminders}")
    refused = ask(pim, eds, REQUESTS[-1][1], "eds")
    check(refused.get("error", {}).get("code") == "FORBIDDEN", f"a read-only calendar is refused: {refused}")
    check("Nope" not in open(os.path.join(base, "holidays.ics")).read(), "nothing reached the read-only file")

    created = ask(pim, eds, {"op": "create", "title": "Planning", "start": "2026-12-02T10:00:00+01:00",
                             "calendar": "Work", "location": "Room 5"}, "eds")
    check(created.get("ok") is True, f"creates an event: {created}")
    if created.get("ok"):
        uid = created["payload"]["id"]
        stored = read_back(eds, uid)
        check("SUMMARY:Planning" in stored and "LOCATION:Room 5" in stored, f"the store's client reads it: {stored}")
        calendar = open(os.path.join(eds, ".local", "share", "evolution", "calendar", "work", "calendar.ics")).read()
        check(f"UID:{uid}" in calendar, "the calendar apps' file holds it")
        listed = ask(pim, eds, {"op": "list", **WEEK, "calendar": "Work"}, "eds")
        check(("2026-12-02T10:00:00+01:00", "Planning") in titles(listed), f"and it is listed: {titles(listed)}")
    # The store's iCalendar parser trims every value, in its service and in its clients alike:
    # the title is listed as the store's own client reads it back.
    padded = ask(pim, eds, {"op": "create", "title": "  spaced  ", "start": "2026-12-05T10:00:00+01:00",
                            "calendar": "Work"}, "eds")
    check(padded.get("ok") is True, f"creates an event with spaces around its title: {padded}")
    if padded.get("ok"):
        stored = next(line for line in read_back(eds, padded["payload"]["id"]).splitlines() if line.startswith("SUMMARY"))
        listed = ask(pim, eds, {"op": "list", **WEEK, "calendar": "Work"}, "eds")
        check(("2026-12-05T10:00:00+01:00", stored.split(":", 1)[1].rstrip("\r")) in titles(listed),
              f"its title as the store holds it ({stored!r}): {titles(listed)}")
    task = ask(pim, eds, {"op": "create", "kind": "reminder", "title": "Call", "calendar": "Home",
                          "due": "2026-12-05T09:00:00+01:00"}, "eds")
    check(task.get("ok") is True and task["payload"]["list"] == "Home", f"creates a reminder: {task}")

    # Which store, unasked: the desktop's while the file store holds nothing but the consent.
    unasked = ask(pim, eds, {"op": "list", **WEEK})
    check(sorted(unasked["payload"]["calendars"]) == ["Holidays", "Work"], f"unasked, the desktop's store: {unasked}")
    unasked = ask(pim, files, {"op": "list", **WEEK})
    check(sorted(unasked["payload"]["calendars"]) == ["Holidays", "Work"] and unasked == ask(pim, files, {"op": "list", **WEEK}, "files"),
          "unasked, a file store with calendars is used")
    # The address books' service stops answering: the request fails at its time limit, and says why.
    books = factory("evolution-addressbook-factory")
    check(books is not None, "the address books' service runs")
    if books is not None:
        os.kill(books, signal.SIGSTOP)
        try:
            hung = ask(pim, eds, {"op": "contacts", "query": "elise"}, "eds")
        finally:
            os.kill(books, signal.SIGCONT)
        check(hung == {"ok": False, "error": {"code": "FAILED", "message": "Evolution Data Server did not answer in time"}},
              f"a store that does not answer: {hung}")

    wrong = ask(pim, eds, {"op": "status"}, "both")
    check(wrong == {"ok": False, "error": {"code": "FAILED", "message": 'KELVO_PIM_STORE must be "files" or "eds"'}},
          f"an unknown store is a clear failure: {wrong}")


if __name__ == "__main__":
    main()

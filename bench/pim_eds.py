#!/usr/bin/env python3
"""kelvo-pim over the desktop's own store (Evolution Data Server) with the
file store's benchmark data, 10,000 events (a third recurring, in several
zones) and 10,000 contacts: "list" over 31 days and "contacts" by name,
e-mail and phone, each a whole kelvo-pim process, with the store's factories
already running (warm, as on a desktop) and started afresh (cold), beside
the file store and khal on the same data in the same run. Every answer of
the desktop's store is checked against the file store's.

Run it with the system's Python (the store's GObject bindings load contacts).
usage: pim_eds.py BUILD_DIR"""
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pim_store import khal_config, write_store  # noqa: E402

RUNS = 5
LISTING = {"op": "list", "from": "2026-03-01T00:00:00+01:00", "to": "2026-04-01T00:00:00+02:00"}
SEARCHES = {"name": "greta mül", "e-mail": "greta.1006@example.com", "phone": "030 1001006"}
FACTORIES = ["evolution-calendar-factory", "evolution-addressbook-factory"]


def environment(home, store=None):
    variables = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
    variables.update(HOME=home, TZ="Europe/Berlin", LANG="C.UTF-8", XDG_CONFIG_HOME=f"{home}/.config",
                     XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache")
    if store:
        variables["KELVO_PIM_STORE"] = store
    return variables


def desktop_store(home, calendar, book):
    """The same events as one local calendar's file; the cards added through the store's client."""
    sources = f"{home}/.config/evolution/sources"
    os.makedirs(sources)
    # Titled as the file store titles its directories; the built-in sources switched off.
    for uid, name, section in [("work", "work", "Calendar"), ("people", "people", "Address Book")]:
        with open(f"{sources}/{uid}.source", "w") as out:
            out.write(f"[Data Source]\nDisplayName={name}\nEnabled=true\nParent=local-stub\n\n[{section}]\nBackendName=local\n")
    for builtin, section in [("system-calendar", "Calendar"), ("system-task-list", "Task List"),
                             ("system-address-book", "Address Book"), ("birthdays", "Calendar")]:
        with open(f"{sources}/{builtin}.source", "w") as out:
            out.write(f"[Data Source]\nEnabled=false\n\n[{section}]\n")
    os.makedirs(f"{home}/.local/share/evolution/calendar/work")
    with open(f"{home}/.local/share/evolution/calendar/work/calendar.ics", "w", newline="") as out:
        out.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n")
        for name in sorted(os.listdir(calendar)):
            text = open(os.path.join(calendar, name), newline="").read()
            out.write(text[text.index("BEGIN:VEVENT"):text.index("END:VCALENDAR")])
        out.write("END:VCALENDAR\r\n")
    os.makedirs(f"{home}/.local/share/kelvo/pim")
    with open(f"{home}/.local/share/kelvo/pim/access.json", "w") as access:
        access.write('{"calendar":"fullAccess","contacts":"fullAccess"}')
    cards = [open(os.path.join(book, name)).read() for name in sorted(os.listdir(book))]
    subprocess.run([sys.executable, "-c", f"""
import gi, json, sys
gi.require_version("EBook", "1.2"); gi.require_version("EDataServer", "1.2"); gi.require_version("EBookContacts", "1.2")
from gi.repository import EBook, EBookContacts, EDataServer
client = EBook.BookClient.connect_sync(EDataServer.SourceRegistry.new_sync(None).ref_source("people"), 2**32 - 1, None)
client.add_contacts_sync([EBookContacts.Contact.new_from_vcard(card) for card in json.load(sys.stdin)], 0, None)
"""], input=json.dumps(cards).encode(), env=environment(home), check=True)


def holder(home):
    """A client that keeps the calendar and the address book open, as a desktop's clock and apps do."""
    process = subprocess.Popen([sys.executable, "-c", """
import gi, sys
gi.require_version("ECal", "2.0"); gi.require_version("EBook", "1.2"); gi.require_version("EDataServer", "1.2")
from gi.repository import EBook, ECal, EDataServer, GLib
registry = EDataServer.SourceRegistry.new_sync(None)
calendar = ECal.Client.connect_sync(registry.ref_source("work"), ECal.ClientSourceType.EVENTS, 2**32 - 1, None)
book = EBook.BookClient.connect_sync(registry.ref_source("people"), 2**32 - 1, None)
print("open", flush=True)
sys.stdin.read()
"""], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=environment(home), text=True)
    process.stdout.readline()
    return process


def stop_factories(group):
    """Ends the store's factories that this run's bus started, so that the next request starts them afresh."""
    subprocess.run(["pkill", "-g", str(group), "-f", "|".join(FACTORIES)], check=False)
    time.sleep(0.5)


def comparable(answer):
    """The answer as both stores must give it: events that start together may come in another order
    (each store keeps its own), and so may the last of the 200 listed."""
    payload = answer.get("payload", {})
    if "items" in payload:
        payload = {**payload, "items": [item["start"] for item in payload["items"]]}
    return {**answer, "payload": payload}


def timed(command, env, request=None, before=None):
    times, answers = [], []
    for _ in range(RUNS):
        if before:
            before()
        start = time.perf_counter()
        done = subprocess.run(command, input=json.dumps(request).encode() if request else None, env=env,
                              capture_output=True, check=True)
        times.append((time.perf_counter() - start) * 1000)
        answers.append(done.stdout)
    return statistics.median(times), answers[-1]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
    pim = os.path.abspath(f"{build}/pim/kelvo-pim")
    with tempfile.TemporaryDirectory() as base:
        files = f"{base}/files"
        calendar, book = write_store(files)
        home = f"{base}/eds"
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], stdout=subprocess.PIPE,
                               env=environment(home), start_new_session=True, text=True)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        results, wrong = {}, []
        try:
            desktop_store(home, calendar, book)
            files_env = {**os.environ, "XDG_DATA_HOME": files, "TZ": "Europe/Berlin"}
            requests = {"list (31 days)": LISTING}
            requests.update({f"contacts by {kind}": {"op": "contacts", "query": query} for kind, query in SEARCHES.items()})
            for name, request in requests.items():
                from_files = timed([pim], files_env, request)
                results[f"files: {name}"] = from_files[0]
                kept = holder(home)
                warm = timed([pim], environment(home, "eds"), request)
                kept.stdin.close()
                kept.wait()
                cold = timed([pim], environment(home, "eds"), request, before=lambda: stop_factories(bus.pid))
                results[f"desktop store, warm: {name}"] = warm[0]
                results[f"desktop store, cold: {name}"] = cold[0]
                for answer in (warm[1], cold[1]):
                    if comparable(json.loads(answer)) != comparable(json.loads(from_files[1])):
                        wrong.append(name)
            khal = khal_config(files, "work", calendar)
            subprocess.run(["khal", "-c", khal, "list", "2026-03-01", "31d"], env=files_env, stdout=subprocess.DEVNULL,
                           check=True)
            results["khal list (31 days, warm cache)"] = timed(["khal", "-c", khal, "list", "2026-03-01", "31d"],
                                                               files_env)[0]
        finally:
            os.killpg(bus.pid, signal.SIGTERM)
            bus.wait()
    for name, ms in results.items():
        print(f"{name:40} median {ms:8.1f} ms")
    print("answers:", "the same as the file store's" if not wrong else "DIFFERENT for " + ", ".join(sorted(set(wrong))))


if __name__ == "__main__":
    main()

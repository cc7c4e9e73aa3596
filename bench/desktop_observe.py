#!/usr/bin/env python3
"""Runs inside the test desktop: a look at up to 300 elements of each app
through kelvo-computer (gtk3-widget-factory, a 10,000-row list, and the apps
people use: a page in a Chromium-engine and a Firefox-engine app, LibreOffice
Writer, Qt 5 and 6 apps, two GTK 4 apps), beside a plain sequential walk
through libatspi (its GObject binding, as python3-pyatspi uses it) reading the
same facts of the same elements (until it has read as many of the kinds a look
lists, or the whole window when the look listed fewer than it may). Prints milliseconds per element,
the median of a few rounds, the ratio of the two, and for single-process apps
the processor time the app itself spent answering a look (the floor of any
way of reading it).

usage: desktop_observe.py KELVO_COMPUTER TEST_APP [APP...]  (only those apps, by their ids below)"""
import json
import os
import statistics
import subprocess
import sys
import time

ROUNDS = 15
ELEMENTS = 300
SETTLE_LIMIT = 90  # seconds for an app to show its whole tree


def process_of(executable):
    """The pid of the one process running `executable`."""
    wanted = os.path.realpath(executable)
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.readlink(f"/proc/{entry}/exe") == wanted:
                return int(entry)
        except OSError:
            continue
    raise SystemExit(f"{executable} is not running")


def processor_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Helper:
    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.ask({"op": "refused", "exact": [], "prefix": []})

    def ask(self, request):
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def signer(self, app):
        return next(window["signer"] for window in self.ask({"op": "windows"})["payload"]["windows"]
                    if window["app"] == app)

    def look(self, app, app_signer):
        return self.ask({"op": "observe", "app": app, "signer": app_signer, "maxElements": ELEMENTS})

    def await_settled(self, app):
        """Waits until the app's look lists as many elements twice in a row (apps fill in their trees late)."""
        deadline, counts = time.monotonic() + SETTLE_LIMIT, []
        while time.monotonic() < deadline:
            try:
                answer = self.look(app, self.signer(app))
            except StopIteration:
                answer = {"ok": False}
            counts.append(len(answer["payload"]["elements"]) if answer["ok"] else -1)
            if len(counts) >= 2 and counts[-1] == counts[-2] > 0:
                return
            time.sleep(1)

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def helper_rounds(helper, app, app_pid):
    app_signer = helper.signer(app)
    times, counts = [], []
    app_start = processor_seconds(app_pid) if app_pid else 0
    for _ in range(ROUNDS):
        start = time.perf_counter()
        answer = helper.look(app, app_signer)
        times.append(time.perf_counter() - start)
        counts.append(len(answer["payload"]["elements"]))
    app_seconds = (processor_seconds(app_pid) - app_start) / ROUNDS if app_pid else None
    return statistics.median(times), statistics.median(counts), app_seconds


# What a look lists, in AT-SPI's role names (an editable paragraph or section too).
LISTABLE = {"push button", "toggle button", "check box", "radio button", "combo box", "menu item", "check menu item",
            "radio menu item", "text", "entry", "password text", "link", "page tab", "slider", "spin button",
            "table cell", "list item", "tree item", "table row", "document web", "label", "static",
            "table column header"}
MOST_WALKED = 5000


def atspi_walk(process_name, listed, whole):
    """Breadth-first over the app's first window, reading what a look reads of every element, until it has
    read as many elements of the kinds a look lists as the look listed, or, `whole`, the whole window (as a
    look that listed fewer than it may has): the time, and the number of such elements read."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    desktop = Atspi.get_desktop(0)
    app = next(desktop.get_child_at_index(i) for i in range(desktop.get_child_count())
               if desktop.get_child_at_index(i).get_name() == process_name)
    start = time.perf_counter()
    queue, walked, found = [app.get_child_at_index(0)], 0, 0
    while queue and (whole or found < listed) and walked < MOST_WALKED:
        element = queue.pop(0)
        role = element.get_role_name()
        element.get_name()
        element.get_description()
        states = element.get_state_set()
        element.get_process_id()
        if element.get_component_iface():
            Atspi.Component.get_extents(element, Atspi.CoordType.SCREEN)
        if element.get_text_iface():
            Atspi.Text.get_text(element, 0, Atspi.Text.get_character_count(element))
        walked += 1
        found += role in LISTABLE or (states.contains(Atspi.StateType.EDITABLE) and role in ("paragraph", "section"))
        queue.extend(element.get_child_at_index(i) for i in range(min(element.get_child_count(), 200)))
    return time.perf_counter() - start, found


APPS = (
    # label, app, its name on the accessibility bus, its executable (for its own processor time), or None
    ("gtk3-widget-factory", "org.gtk.WidgetFactory", "gtk3-widget-factory", "/usr/bin/gtk3-widget-factory"),
    ("10,000-row list", "app.kelvo.BigList", "kelvo-test-app", "TEST_APP"),
    ("Chromium-engine page", "KelvoChrome", "Chromium", None),
    ("Firefox-engine page", "KelvoFox", "Firefox", None),
    ("LibreOffice Writer", "org.libreoffice", "soffice", None),
    ("FeatherPad (Qt 5)", "featherpad", "FeatherPad", "/usr/bin/featherpad"),
    ("qt6ct (Qt 6)", "qt6ct", "qt6ct", "/usr/bin/qt6ct"),
    ("GNOME Text Editor (GTK 4)", "org.gnome.TextEditor", "gnome-text-editor", "/usr/bin/gnome-text-editor"),
    ("GNOME Calculator (GTK 4)", "org.gnome.Calculator", "gnome-calculator", "/usr/bin/gnome-calculator"),
)


def main():
    helper_path, test_app, only = sys.argv[1], sys.argv[2], sys.argv[3:]
    apps = [entry for entry in APPS if not only or entry[1] in only]
    helper = Helper(helper_path)
    for _, app, _, _ in apps:
        helper.await_settled(app)
    for label, app, process_name, executable in apps:
        executable = test_app if executable == "TEST_APP" else executable
        seconds, count, app_seconds = helper_rounds(helper, app, process_of(executable) if executable else None)
        walks = [atspi_walk(process_name, count, count < ELEMENTS) for _ in range(3)]
        walk_seconds, walk_count = statistics.median(w[0] for w in walks), walks[0][1]
        per_element, walk_per_element = seconds * 1000 / max(count, 1), walk_seconds * 1000 / max(count, 1)
        own = f"; the app's own time {app_seconds * 1000:.0f} ms" if app_seconds is not None else ""
        print(f"{label}: kelvo-computer {seconds * 1000:.0f} ms for {count} listed "
              f"({per_element:.2f} ms/element{own}); libatspi walk of the same {walk_seconds * 1000:.0f} ms "
              f"({walk_count} of those kinds read: {walk_per_element:.2f} ms/listed element); "
              f"{walk_per_element / per_element:.1f}x as fast")
    helper.close()


if __name__ == "__main__":
    main()

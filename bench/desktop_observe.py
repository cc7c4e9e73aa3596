#!/usr/bin/env python3
"""Runs inside the test desktop: a look at 300 elements of gtk3-widget-factory
and of a 10,000-row list through kelvo-computer, beside a plain sequential
walk through libatspi (its GObject binding, as python3-pyatspi uses it)
reading the same facts of the same number of elements. Prints milliseconds
per element, the median of a few rounds, and the processor time the app
itself spent answering a look (the floor of any way of reading it).

usage: desktop_observe.py KELVO_COMPUTER TEST_APP"""
import hashlib
import json
import os
import statistics
import subprocess
import sys
import time

ROUNDS = 15
ELEMENTS = 300


def signer(path):
    with open(path, "rb") as file:
        return "adhoc:" + hashlib.sha256(file.read()).hexdigest()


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


def helper_rounds(helper_path, app, app_signer, app_pid):
    helper = subprocess.Popen([helper_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(request):
        helper.stdin.write(json.dumps(request) + "\n")
        helper.stdin.flush()
        return json.loads(helper.stdout.readline())

    ask({"op": "refused", "exact": [], "prefix": []})
    times, counts = [], []
    app_start = processor_seconds(app_pid)
    for _ in range(ROUNDS):
        start = time.perf_counter()
        answer = ask({"op": "observe", "app": app, "signer": app_signer, "maxElements": ELEMENTS})
        times.append(time.perf_counter() - start)
        counts.append(len(answer["payload"]["elements"]))
    app_seconds = (processor_seconds(app_pid) - app_start) / ROUNDS
    helper.stdin.close()
    helper.wait()
    return statistics.median(times), statistics.median(counts), app_seconds


def atspi_walk(process_name):
    """Breadth-first over the app's first window, reading what a look reads of every element."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    desktop = Atspi.get_desktop(0)
    app = next(desktop.get_child_at_index(i) for i in range(desktop.get_child_count())
               if desktop.get_child_at_index(i).get_name() == process_name)
    start = time.perf_counter()
    queue, read = [app.get_child_at_index(0)], 0
    while queue and read < ELEMENTS:
        element = queue.pop(0)
        element.get_role()
        element.get_name()
        element.get_description()
        element.get_state_set()
        element.get_process_id()
        if element.get_component_iface():
            Atspi.Component.get_extents(element, Atspi.CoordType.SCREEN)
        if element.get_text_iface():
            Atspi.Text.get_text(element, 0, Atspi.Text.get_character_count(element))
        read += 1
        queue.extend(element.get_child_at_index(i) for i in range(min(element.get_child_count(), 200)))
    return time.perf_counter() - start, read


def main():
    helper_path, test_app = sys.argv[1], sys.argv[2]
    for label, app, executable in (
            ("gtk3-widget-factory", "org.gtk.WidgetFactory", "/usr/bin/gtk3-widget-factory"),
            ("10,000-row list", "app.kelvo.BigList", test_app)):
        process_name = executable.rsplit("/", 1)[1]
        seconds, count, app_seconds = helper_rounds(helper_path, app, signer(executable), process_of(executable))
        walks = [atspi_walk(process_name) for _ in range(3)]
        walk_seconds, walk_count = statistics.median(w[0] for w in walks), walks[0][1]
        print(f"{label}: kelvo-computer {seconds * 1000:.0f} ms for {count} listed "
              f"({seconds * 1000 / max(count, 1):.2f} ms/element, goal 0.1; the app's own time "
              f"{app_seconds * 1000:.0f} ms); "
              f"libatspi walk {walk_seconds * 1000:.0f} ms for {walk_count} "
              f"({walk_seconds * 1000 / max(walk_count, 1):.2f} ms/element)")


if __name__ == "__main__":
    main()

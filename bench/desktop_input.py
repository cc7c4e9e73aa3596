#!/usr/bin/env python3
"""Runs inside the test desktop, with the test app in front: "act type" of 200
mixed characters into a field until the text reads back, and a click round
trip, beside xdotool typing and clicking the same in the same run. Reads the
results back through AT-SPI; prints medians and whether every text came back
exact.

usage: desktop_input.py KELVO_COMPUTER TEST_APP"""
import hashlib
import json
import statistics
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

ROUNDS = 5
TEXT = ("Kelvo types héllo wörld ß ✓ 中文 🙂 " * 8)[:200]
QUIET = 2.2  # seconds without input before the helper may act


def find(node, role, name=None, depth=0):
    if node.get_role_name() == role and (name is None or node.get_name() == name):
        return node
    if depth > 12:
        return None
    for i in range(node.get_child_count()):
        found = find(node.get_child_at_index(i), role, name, depth + 1)
        if found:
            return found
    return None


def texts(node, found, depth=0):
    if node.get_role_name() == "text":
        found.append(node)
    if depth <= 12:
        for i in range(node.get_child_count()):
            texts(node.get_child_at_index(i), found, depth + 1)
    return found


def node_at(app, frame):
    """The app's text field whose place on screen is the frame's."""
    for node in texts(app, []):
        place = node.get_extents(Atspi.CoordType.SCREEN)
        if (place.x, place.y) == (frame[0], frame[1]):
            return node
    sys.exit(f"no text field at {frame}")


def text_of(node):
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def clear(node):
    Atspi.EditableText.set_text_contents(node, "")


def until(ready, timeout=10):
    start = time.perf_counter()
    while not ready():
        if time.perf_counter() - start > timeout:
            return None
        time.sleep(0.001)
    return time.perf_counter() - start


def main():
    helper_path, app_path = sys.argv[1], sys.argv[2]
    with open(app_path, "rb") as file:
        app = {"app": "app.kelvo.TestApp", "signer": "adhoc:" + hashlib.sha256(file.read()).hexdigest()}
    desktop = Atspi.get_desktop(0)
    test_app = next(desktop.get_child_at_index(i) for i in range(desktop.get_child_count())
                    if desktop.get_child_at_index(i).get_process_id() and
                    find(desktop.get_child_at_index(i), "frame", "Kelvo Test App"))
    label = find(test_app, "label", "Pressed 0 times")
    helper = subprocess.Popen([helper_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(request):
        helper.stdin.write(json.dumps({**request, **app}) + "\n")
        helper.stdin.flush()
        return json.loads(helper.stdout.readline())

    ask({"op": "refused", "exact": [], "prefix": []})
    time.sleep(QUIET)
    ask({"op": "act", "action": "focus"})
    look = ask({"op": "observe"})
    fields = {e["name"]: e for e in look["payload"]["elements"] if e["role"] == "AXTextField"}
    count = next(e for e in look["payload"]["elements"] if e["name"] == "Count")
    typed = {}
    # "Name" takes text through accessibility; "Keys only" offers no insertion, so text arrives as key events.
    for name in ("Name", "Keys only"):
        field, node = fields[name], node_at(test_app, fields[name]["frame"])
        times, exact = [], 0
        for _ in range(ROUNDS):
            clear(node)
            start = time.perf_counter()
            answer = ask({"op": "act", "action": "type", "ref": field["ref"], "text": TEXT,
                          "expect": {"role": field["role"], "name": field["name"]}})
            until(lambda: text_of(node) == TEXT, timeout=5)
            times.append(time.perf_counter() - start)
            exact += answer.get("ok") is True and text_of(node) == TEXT
        typed[name] = (times, exact)
    clicks = []
    for _ in range(ROUNDS):
        before = label.get_name()
        start = time.perf_counter()
        ask({"op": "act", "action": "click", "ref": count["ref"], "expect": {"role": "AXButton", "name": "Count"}})
        until(lambda: label.get_name() != before)
        clicks.append(time.perf_counter() - start)
    helper.stdin.close()
    helper.wait()

    x, y, width, height = count["frame"]
    city = node_at(test_app, fields["Name"]["frame"])
    fx, fy, fw, fh = fields["Name"]["frame"]
    xdo_typed, xdo_exact = [], 0
    for _ in range(ROUNDS):
        clear(city)
        subprocess.run(["xdotool", "mousemove", str(fx + 10), str(fy + fh / 2), "click", "1"], check=True)
        start = time.perf_counter()
        subprocess.run(["xdotool", "type", TEXT], check=True)
        done = until(lambda: text_of(city) == TEXT, timeout=10)
        xdo_typed.append(time.perf_counter() - start)
        xdo_exact += done is not None
    xdo_clicks = []
    for _ in range(ROUNDS):
        before = label.get_name()
        start = time.perf_counter()
        subprocess.run(["xdotool", "mousemove", str(x + width / 2), str(y + height / 2), "click", "1"], check=True)
        until(lambda: label.get_name() != before)
        xdo_clicks.append(time.perf_counter() - start)

    ms = lambda values: statistics.median(values) * 1000  # noqa: E731
    for name, (times, exact) in typed.items():
        print(f"type 200 characters into {name!r}: kelvo-computer {ms(times):.1f} ms, exact {exact}/{ROUNDS}; "
              f"ratio to xdotool {ms(xdo_typed) / ms(times):.1f}x (goal: at least 1)")
    print(f"xdotool type {ms(xdo_typed):.1f} ms, exact {xdo_exact}/{ROUNDS}")
    print(f"click round trip: kelvo-computer {ms(clicks):.1f} ms; xdotool click {ms(xdo_clicks):.1f} ms")


if __name__ == "__main__":
    main()

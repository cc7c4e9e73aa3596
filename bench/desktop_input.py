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


def find(node, role, name="", depth=0):
    """The first node of the role whose name begins so."""
    if node.get_role_name() == role and node.get_name().startswith(name):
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


def label_of(node):
    """The node's name, or the name of the label that labels it."""
    if node.get_name():
        return node.get_name()
    for relation in node.get_relation_set():
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY and relation.get_n_targets():
            return relation.get_target(0).get_name()
    return ""


def field_named(app, name):
    """The app's text field that the helper names so."""
    for node in texts(app, []):
        if label_of(node) == name:
            return node
    sys.exit(f"no text field named {name!r}")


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


def test_app_node():
    """The test app's accessible and its click counter's label."""
    desktop = Atspi.get_desktop(0)
    app = next(desktop.get_child_at_index(i) for i in range(desktop.get_child_count())
               if desktop.get_child_at_index(i).get_process_id() and
               find(desktop.get_child_at_index(i), "frame", "Kelvo Test App"))
    return app, find(app, "label", "Pressed ")


def measure_helper(helper_path, app_path, texts):
    """The helper typing each field's text until it reads back, and clicking Count.
    Gives {field: (times, exact)}, the click times, the fields and the Count button as looked at."""
    with open(app_path, "rb") as file:
        app = {"app": "app.kelvo.TestApp", "signer": "adhoc:" + hashlib.sha256(file.read()).hexdigest()}
    test_app, label = test_app_node()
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
    for name, text in texts.items():
        field, node = fields[name], field_named(test_app, name)
        times, exact = [], 0
        for _ in range(ROUNDS):
            clear(node)
            start = time.perf_counter()
            answer = ask({"op": "act", "action": "type", "ref": field["ref"], "text": text,
                          "expect": {"role": field["role"], "name": field["name"]}})
            until(lambda: text_of(node) == text, timeout=5)
            times.append(time.perf_counter() - start)
            exact += answer.get("ok") is True and text_of(node) == text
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
    return typed, clicks, fields, count


def ms(values):
    return statistics.median(values) * 1000


def main():
    helper_path, app_path = sys.argv[1], sys.argv[2]
    # "Name" takes text through accessibility; "Keys only" offers no insertion, so text arrives as key events.
    typed, clicks, fields, count = measure_helper(helper_path, app_path, {"Name": TEXT, "Keys only": TEXT})
    test_app, label = test_app_node()

    x, y, width, height = count["frame"]
    city = field_named(test_app, "Name")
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

    for name, (times, exact) in typed.items():
        print(f"type 200 characters into {name!r}: kelvo-computer {ms(times):.1f} ms, exact {exact}/{ROUNDS}; "
              f"ratio to xdotool {ms(xdo_typed) / ms(times):.1f}x (goal: at least 1)")
    print(f"xdotool type {ms(xdo_typed):.1f} ms, exact {xdo_exact}/{ROUNDS}")
    print(f"click round trip: kelvo-computer {ms(clicks):.1f} ms; xdotool click {ms(xdo_clicks):.1f} ms")


if __name__ == "__main__":
    main()

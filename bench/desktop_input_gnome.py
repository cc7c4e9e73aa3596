#!/usr/bin/env python3
"""Runs inside the GNOME test desktop, with the test app in front: "act type"
of 200 characters until the text reads back (mixed ones into a field that
takes text through accessibility, ASCII into one that takes only keys: the
compositor types only what the keyboard layout has) and a click round trip,
beside a remote-desktop session of this script's own clicking and typing the
same. Prints medians and whether every text came back exact.

usage: desktop_input_gnome.py KELVO_COMPUTER TEST_APP"""
import os
import sys
import time

from gi.repository import Gio, GLib

from desktop_input import ROUNDS, TEXT, clear, field_named, measure_helper, ms, test_app_node, text_of, until

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "desktop", "gnome"))
from user_input import User  # noqa: E402

ASCII = ("Kelvo types hello world, 1+1=2! " * 8)[:200]
LEFT_BUTTON = 0x110


def press(user, method, value, parameters):
    for pressed in (True, False):
        user.notify(method, GLib.Variant(parameters, (value, pressed)))


def main():
    helper_path, app_path = sys.argv[1], sys.argv[2]
    typed, clicks, fields, count = measure_helper(helper_path, app_path, {"Name": TEXT, "Keys only": ASCII})
    test_app, label = test_app_node()
    user = User(Gio.bus_get_sync(Gio.BusType.SESSION))

    x, y, width, height = count["frame"]
    keys_only = field_named(test_app, "Keys only")
    fx, fy, fw, fh = fields["Keys only"]["frame"]
    plain_typed, plain_exact = [], 0
    for _ in range(ROUNDS):
        clear(keys_only)
        user.move(fx + 10, fy + fh / 2)
        press(user, "NotifyPointerButton", LEFT_BUTTON, "(ib)")
        start = time.perf_counter()
        for character in ASCII:
            press(user, "NotifyKeyboardKeysym", ord(character), "(ub)")
        done = until(lambda: text_of(keys_only) == ASCII, timeout=10)
        plain_typed.append(time.perf_counter() - start)
        plain_exact += done is not None
    plain_clicks = []
    for _ in range(ROUNDS):
        before = label.get_name()
        start = time.perf_counter()
        user.move(x + width / 2, y + height / 2)
        press(user, "NotifyPointerButton", LEFT_BUTTON, "(ib)")
        until(lambda: label.get_name() != before)
        plain_clicks.append(time.perf_counter() - start)

    for name, (times, exact) in typed.items():
        print(f"type 200 characters into {name!r}: kelvo-computer {ms(times):.1f} ms, exact {exact}/{ROUNDS} "
              f"(goal: exact and at most 150 ms)")
    print(f"a plain remote-desktop session types the 200 ASCII characters as keysyms in {ms(plain_typed):.1f} ms, "
          f"exact {plain_exact}/{ROUNDS}")
    print(f"click round trip: kelvo-computer {ms(clicks):.1f} ms (goal: at most 15 ms); "
          f"plain remote-desktop click {ms(plain_clicks):.1f} ms")


if __name__ == "__main__":
    main()

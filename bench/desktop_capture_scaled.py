#!/usr/bin/env python3
"""Runs inside a scaled GNOME test desktop (test_desktop.py --gnome … --scaled
[--physical]) with the test app up: a whole "capture" request for each monitor,
the scaled primary beside the monitor at scale 1, in the same run. Prints the
median milliseconds of each and its time per million pixels of the monitor's
picture, and the ratio of the scaled monitor's time per pixel to the other's.

usage: desktop_capture_scaled.py KELVO_COMPUTER"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_capture import started_helper, timed  # noqa: E402


def monitor_pixels():
    """Each monitor's pixels by its connector, from the compositor's own configuration."""
    state = subprocess.run(["gdbus", "call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig",
                            "--object-path", "/org/gnome/Mutter/DisplayConfig", "--method",
                            "org.gnome.Mutter.DisplayConfig.GetCurrentState"], capture_output=True, text=True,
                           check=True).stdout
    # The current mode of each connector: ('WIDTHxHEIGHT@…', WIDTH, HEIGHT, …, {'is-current': <true>…
    sizes = {}
    for chunk in state.split("(('")[1:]:
        connector = chunk.split("'", 1)[0]
        current = chunk.split("'is-current': <true>")[0].rsplit("('", 1)[1]
        width, height = current.split("@")[0].split("x")
        sizes[connector] = int(width) * int(height)
    return sizes


def main():
    helper, ask = started_helper(sys.argv[1])
    out = os.path.join(tempfile.mkdtemp(), "picture.jpg")
    displays = ask({"op": "windows"})["displays"]
    pixels = sorted(monitor_pixels().values(), reverse=True)  # the scaled primary is the larger here
    figures = []
    for display, count in zip(displays, pixels):
        milliseconds = timed(lambda: ask({"op": "capture", "target": "display", "display": display["index"],
                                          "out": out}))
        figures.append((display, count, milliseconds))
        print(f"display {display['index']} {display['width']}x{display['height']} points, {count / 1e6:.2f} million "
              f"pixels: {milliseconds:.1f} ms whole request, {milliseconds / (count / 1e6):.1f} ms per million pixels")
    (_, scaled_pixels, scaled_ms), (_, plain_pixels, plain_ms) = figures[:2]
    print(f"time per pixel, scaled monitor beside the one at 1: {(scaled_ms / scaled_pixels) / (plain_ms / plain_pixels):.2f}x "
          f"(goal at most 1.2)")
    helper.stdin.close()
    helper.wait()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Runs inside the test desktop with the test app (an 800×700 window) up: a
whole "capture" request for the 1920×1080 display and for the window, beside
scrot and ImageMagick's import capturing the same to JPEG in the same run.
Prints the median of a few rounds of each. The helper's own time is the whole
request less the round trip of a request that does nothing ("refused" with
the same empty lists), measured in the same run.

usage: desktop_capture.py KELVO_COMPUTER"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = 9


def timed(action):
    times = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000


def started_helper(kelvo_computer):
    """The helper, told the (empty) refusal lists, and a function that asks it one request for its payload."""
    helper = subprocess.Popen([kelvo_computer], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(request):
        helper.stdin.write(json.dumps(request) + "\n")
        helper.stdin.flush()
        answer = json.loads(helper.stdout.readline())
        if not answer["ok"]:
            sys.exit(f"{request}: {answer}")
        return answer["payload"]

    ask({"op": "refused", "exact": [], "prefix": []})
    return helper, ask


def helper_figures(kelvo_computer, out):
    """The test app's window as the helper lists it, then the median milliseconds of a request that does
    nothing, of a display picture and of a picture of that window, each a whole request."""
    helper, ask = started_helper(kelvo_computer)
    window = next(w for w in ask({"op": "windows"})["windows"] if w["app"] == "app.kelvo.TestApp")
    round_trip = timed(lambda: ask({"op": "refused", "exact": [], "prefix": []}))
    display = timed(lambda: ask({"op": "capture", "target": "display", "out": out}))
    own_window = timed(lambda: ask({"op": "capture", "windowId": window["windowId"], "out": out}))
    helper.stdin.close()
    helper.wait()
    return window, round_trip, display, own_window


def main():
    out = os.path.join(tempfile.mkdtemp(), "picture.jpg")
    window, round_trip, display, own_window = helper_figures(sys.argv[1], out)
    x, y, width, height = (int(v) for v in window["frame"])
    window_id = hex(window["windowId"])
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    scrot_display = timed(lambda: subprocess.run(["scrot", "-o", "-q", "75", out], **quiet))
    scrot_window = timed(lambda: subprocess.run(["scrot", "-o", "-q", "75", "-a", f"{x},{y},{width},{height}", out],
                                                **quiet))
    import_display = timed(lambda: subprocess.run(["import", "-window", "root", "-quality", "75", out], **quiet))
    import_window = timed(lambda: subprocess.run(["import", "-window", window_id, "-quality", "75", out], **quiet))
    print(f"display 1920x1080: kelvo-computer {display:.1f} ms whole request, {display - round_trip:.1f} ms in the "
          f"helper (goal under 15), scrot {scrot_display:.1f} ms ({scrot_display / display:.1f}x, goal at least 5), "
          f"import {import_display:.1f} ms")
    print(f"window {width}x{height}: kelvo-computer {own_window:.1f} ms whole request, "
          f"{own_window - round_trip:.1f} ms in the helper, scrot {scrot_window:.1f} ms, import {import_window:.1f} ms")


if __name__ == "__main__":
    main()

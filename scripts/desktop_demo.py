#!/usr/bin/env python3
"""Runs inside a test desktop (tests/desktop/test_desktop.py, X11 or GNOME on
Wayland): starts kelvo-computer on that real desktop and shows requests about
the test app with their answers: a look, a hit, a click, typing (into a field
that takes text through accessibility, and into one that takes only keys:
GNOME types only what the keyboard layout has, so accents there fail with
NOT_TYPED and nothing typed), and a picture.

usage: desktop_demo.py KELVO_COMPUTER TEST_APP"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time


def main():
    helper_path, app_path = sys.argv[1], sys.argv[2]
    with open(app_path, "rb") as app:
        signer = "adhoc:" + hashlib.sha256(app.read()).hexdigest()
    helper = subprocess.Popen([helper_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    app = {"app": "app.kelvo.TestApp", "signer": signer}

    def ask(request):
        line = json.dumps(request, ensure_ascii=False)
        print("→", line)
        helper.stdin.write(line + "\n")
        helper.stdin.flush()
        answer = helper.stdout.readline().strip()
        print("←", answer if len(answer) < 600 else answer[:600] + "…")
        return json.loads(answer)

    ask({"id": 1, "op": "status"})
    ask({"id": 2, "op": "ax-status"})
    ask({"id": 3, "op": "refused", "exact": [], "prefix": []})
    look = ask({"id": 4, "op": "observe", "maxElements": 12, **app})
    count = next(e for e in look["payload"]["elements"] if e["name"] == "Count")
    x, y, width, height = count["frame"]
    ask({"id": 5, "op": "hit", "x": x + width / 2, "y": y + height / 2, **app})
    time.sleep(2.2)  # the demo's desktop just started: input of the last two seconds counts as the user's
    ask({"id": 6, "op": "act", "action": "click", "ref": count["ref"], "expect": {"role": "AXButton", "name": "Count"},
         **app})
    field = next(e for e in look["payload"]["elements"] if e["role"] == "AXTextField" and e["name"] == "Name")
    ask({"id": 7, "op": "act", "action": "type", "ref": field["ref"], "text": "héllo 中文 🙂",
         "expect": {"role": "AXTextField", "name": "Name"}, **app})
    keys_only = next(e for e in look["payload"]["elements"] if e["role"] == "AXTextField" and e["name"] == "Keys only")
    for request_id, text in ((8, "plain keys"), (9, " and héllo")):
        ask({"id": request_id, "op": "act", "action": "type", "ref": keys_only["ref"], "text": text,
             "expect": {"role": "AXTextField", "name": "Keys only"}, **app})
    windows = ask({"id": 10, "op": "windows"})
    window = next(w for w in windows["payload"]["windows"] if w["app"] == app["app"])
    kind = os.environ.get("KELVO_TEST_DESKTOP_KIND", "x11")
    picture = os.path.join(tempfile.gettempdir(), f"kelvo-demo-window-{kind}.jpg")
    ask({"id": 11, "op": "capture", "windowId": window["windowId"], "out": picture, **app})
    print(f"the picture of the test app is at {picture}")
    helper.stdin.close()
    helper.wait()


if __name__ == "__main__":
    main()

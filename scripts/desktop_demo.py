#!/usr/bin/env python3
"""Runs inside the test desktop (tests/desktop/test_desktop.py): starts
kelvo-computer on that real X11 desktop and shows a few requests about the
test app with their answers.

usage: desktop_demo.py KELVO_COMPUTER TEST_APP"""
import hashlib
import json
import subprocess
import sys


def main():
    helper_path, app_path = sys.argv[1], sys.argv[2]
    with open(app_path, "rb") as app:
        signer = "adhoc:" + hashlib.sha256(app.read()).hexdigest()
    helper = subprocess.Popen([helper_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    app = {"app": "app.kelvo.TestApp", "signer": signer}

    def ask(request):
        line = json.dumps(request)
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
    helper.stdin.close()
    helper.wait()


if __name__ == "__main__":
    main()

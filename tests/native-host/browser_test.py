#!/usr/bin/env python3
"""kelvo-native-host between Debian's Chromium and the test peer.

A small unpacked extension with a fixed key (so its id and origin are known)
connects through native messaging to two bridges: one whose app refuses it,
and one whose app echoes. It reports what it saw to the echoing app, and the
test checks the report and what reached the app.

usage: browser_test.py KELVO_NATIVE_HOST KELVO_TEST_PEER"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

EXTENSION_ID = "bihljlcajhmkmnooohbgcgpofodngcob"
ORIGIN = f"chrome-extension://{EXTENSION_ID}/"
TOKEN = "browser-test-token"
HERE = os.path.dirname(os.path.abspath(__file__))
TIME_LIMIT = 90


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def bridge_directory(base, name, host, socket_path):
    """A directory holding the bridge (as a link) beside its native.json, and the browser's manifest for it."""
    directory = os.path.join(base, name)
    os.makedirs(directory)
    os.symlink(host, os.path.join(directory, "kelvo-native-host"))
    with open(os.path.join(directory, "native.json"), "w") as config:
        json.dump({"endpoint": socket_path, "token": TOKEN}, config)
    return os.path.join(directory, "kelvo-native-host")


def manifest(user_data, host_name, path):
    hosts = os.path.join(user_data, "NativeMessagingHosts")
    os.makedirs(hosts, exist_ok=True)
    with open(os.path.join(hosts, host_name + ".json"), "w") as out:
        json.dump({"name": host_name, "description": "test", "path": path, "type": "stdio",
                   "allowed_origins": [ORIGIN]}, out)


def start_peer(peer, socket_path, *options):
    process = subprocess.Popen([peer, "--socket", socket_path, "--token", TOKEN, *options], stdout=subprocess.PIPE)
    process.stdout.readline()  # listening
    return process


def main():
    host, peer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    chromium = shutil.which("chromium")
    if chromium is None:
        fail("Debian's chromium is not installed (scripts/setup.sh installs it)")
    with tempfile.TemporaryDirectory(prefix="kelvo-browser-", ignore_cleanup_errors=True) as base:
        user_data = os.path.join(base, "profile")
        record, log = os.path.join(base, "relayed"), os.path.join(base, "handshake.log")
        good_socket, refusing_socket = os.path.join(base, "app.sock"), os.path.join(base, "refusing.sock")
        manifest(user_data, "app.kelvo.test_host", bridge_directory(base, "good", host, good_socket))
        manifest(user_data, "app.kelvo.test_refused", bridge_directory(base, "refusing", host, refusing_socket))
        peers = [start_peer(peer, good_socket, "--echo", "--record", record, "--log", log),
                 start_peer(peer, refusing_socket, "--mode", "refuse", "--code", "ORIGIN_DENIED")]
        browser = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-quic", f"--user-data-dir={user_data}", f"--load-extension={os.path.join(HERE, 'browser', 'extension')}",
             f"--disable-extensions-except={os.path.join(HERE, 'browser', 'extension')}", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            report = None
            deadline = time.monotonic() + TIME_LIMIT
            while report is None and time.monotonic() < deadline:
                time.sleep(0.2)
                if os.path.exists(record):
                    for line in open(record, encoding="utf-8").read().splitlines():
                        message = json.loads(line)
                        if "report" in message:
                            report = message["report"]
            if report is None:
                fail("the extension reported nothing within %d seconds" % TIME_LIMIT)
            relayed = [json.loads(line) for line in open(record, encoding="utf-8").read().splitlines()]
            hello = json.loads(open(log).read().splitlines()[0])
        finally:
            os.killpg(browser.pid, signal.SIGKILL)  # the browser and every process it started
            browser.wait()
            for process in peers:
                process.kill()
                process.wait()

    checks = [
        (report["origin"] + "/" == ORIGIN, "the extension runs under its fixed id"),
        (hello["origin"] == ORIGIN, "the app was told the extension's origin"),
        (report["refused"]["received"] == [{"type": "error", "code": "ORIGIN_DENIED"}], "a refusal arrives as the error frame"),
        (report["refused"]["closed"], "and then the port closes"),
        (report["talk"][0] == {"type": "app-hello"}, "the handshake ends in app-hello"),
        (report["talk"][1] == {"id": 1, "text": "héllo from the browser"}, "a message goes there and back"),
        (report["talk"][2] == {"error": {"code": "TOO_LARGE", "message": "the message is too large"}, "id": "big-one",
                               "ok": False}, "an answer over 1 MiB is replaced, with its id"),
        (relayed[:2] == [{"id": 1, "text": "héllo from the browser"}, {"id": "big-one", "big": True}],
         "the app received the browser's messages as sent"),
    ]
    failed = [name for ok, name in checks if not ok]
    if failed:
        print("report:", json.dumps(report)[:2000])
        fail("; ".join(failed))
    print("ok:", "; ".join(name for _, name in checks))


if __name__ == "__main__":
    main()

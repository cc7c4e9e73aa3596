#!/usr/bin/env python3
"""kelvo-native-host between a real browser (Debian's Chromium or Firefox ESR) and the test peer.

A small extension (with a fixed key for Chromium and a fixed add-on id for
Firefox, so that its identity is known) connects through native messaging to
two bridges: one whose app refuses it, and one whose app echoes. It reports
what it saw to the echoing app, and the test checks the report and what
reached the app. Each browser runs with a fresh profile and finds the bridges
through manifests in its per-user place.

With --installed, the bridge is the installed one (KELVO_NATIVE_HOST names
it), found through the manifests the package installed system-wide; the test
writes the bridge's native.json beside it for the run and removes it after.

usage: browser_test.py chromium|firefox KELVO_NATIVE_HOST KELVO_TEST_PEER [--installed]"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXTENSION = os.path.join(HERE, "browser", "extension")
CHROMIUM_ID = "bihljlcajhmkmnooohbgcgpofodngcob"
FIREFOX_ID = "bridge@kelvo.app"
INSTALLED_HOST_NAME = "app.kelvo.native_host"
TOKEN = "browser-test-token"
TIME_LIMIT = 90


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        json.dump(value, out)


class Chromium:
    program = "chromium"
    extension_id = CHROMIUM_ID
    caller = f"chrome-extension://{CHROMIUM_ID}/"  # what the app is told

    def __init__(self, base):
        self.profile = os.path.join(base, "profile")

    def register(self, host_name, path):
        write_json(os.path.join(self.profile, "NativeMessagingHosts", host_name + ".json"),
                   {"name": host_name, "description": "test", "path": path, "type": "stdio",
                    "allowed_origins": [self.caller]})

    def start(self, extension):
        return subprocess.Popen(
            [shutil.which(self.program), "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-quic", f"--user-data-dir={self.profile}", f"--load-extension={extension}",
             f"--disable-extensions-except={extension}", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


class Firefox:
    program = "firefox-esr"
    extension_id = FIREFOX_ID
    caller = FIREFOX_ID  # Firefox names the add-on, not an origin

    # A fresh profile that runs the test add-on unsigned and asks nothing at start.
    PREFERENCES = {
        "xpinstall.signatures.required": False,
        "extensions.autoDisableScopes": 0,
        "extensions.enabledScopes": 15,
        "browser.shell.checkDefaultBrowser": False,
        "browser.aboutwelcome.enabled": False,
        "browser.startup.homepage_override.mstone": "ignore",
        "datareporting.policy.dataSubmissionEnabled": False,
        "toolkit.telemetry.reportingpolicy.firstRun": False,
        "app.update.disabledForTesting": True,
    }

    def __init__(self, base):
        self.home = os.path.join(base, "home")  # Firefox reads per-user manifests from ~/.mozilla
        self.profile = os.path.join(base, "profile")
        os.makedirs(os.path.join(self.profile, "extensions"))
        with open(os.path.join(self.profile, "user.js"), "w") as out:
            for name, value in self.PREFERENCES.items():
                out.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")

    def register(self, host_name, path):
        write_json(os.path.join(self.home, ".mozilla", "native-messaging-hosts", host_name + ".json"),
                   {"name": host_name, "description": "test", "path": path, "type": "stdio",
                    "allowed_extensions": [self.extension_id]})

    def start(self, extension):
        package = os.path.join(self.profile, "extensions", self.extension_id + ".xpi")
        with zipfile.ZipFile(package, "w") as xpi:
            for name in os.listdir(extension):
                xpi.write(os.path.join(extension, name), name)
        environment = dict(os.environ, HOME=self.home, MOZ_HEADLESS="1")
        return subprocess.Popen(
            [shutil.which(self.program), "--headless", "--no-remote", "--profile", self.profile, "about:blank"],
            env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


def bridge_directory(base, name, host, socket_path):
    """A directory holding the bridge (as a link) beside its native.json."""
    directory = os.path.join(base, name)
    os.makedirs(directory)
    os.symlink(host, os.path.join(directory, "kelvo-native-host"))
    write_json(os.path.join(directory, "native.json"), {"endpoint": socket_path, "token": TOKEN})
    return os.path.join(directory, "kelvo-native-host")


def start_peer(peer, socket_path, *options):
    process = subprocess.Popen([peer, "--socket", socket_path, "--token", TOKEN, *options], stdout=subprocess.PIPE)
    process.stdout.readline()  # listening
    return process


def await_report(record):
    deadline = time.monotonic() + TIME_LIMIT
    while time.monotonic() < deadline:
        time.sleep(0.2)
        if os.path.exists(record):
            for line in open(record, encoding="utf-8").read().splitlines():
                message = json.loads(line)
                if "report" in message:
                    return message["report"]
    fail("the extension reported nothing within %d seconds" % TIME_LIMIT)


def converse(browser, base, host, peer, installed):
    """Runs the browser until the extension reports; returns the report, what the app received and the hello."""
    record, log = os.path.join(base, "relayed"), os.path.join(base, "handshake.log")
    good_socket, refusing_socket = os.path.join(base, "app.sock"), os.path.join(base, "refusing.sock")
    peers = [start_peer(peer, good_socket, "--echo", "--record", record, "--log", log)]
    extension = os.path.join(base, "extension")
    shutil.copytree(EXTENSION, extension)
    installed_config = os.path.join(os.path.dirname(host), "native.json")
    if installed:
        write_json(installed_config, {"endpoint": good_socket, "token": TOKEN})
        write_json(os.path.join(extension, "hosts.json"), {"talk": INSTALLED_HOST_NAME})
    else:
        peers.append(start_peer(peer, refusing_socket, "--mode", "refuse", "--code", "ORIGIN_DENIED"))
        browser.register("app.kelvo.test_host", bridge_directory(base, "good", host, good_socket))
        browser.register("app.kelvo.test_refused", bridge_directory(base, "refusing", host, refusing_socket))
        write_json(os.path.join(extension, "hosts.json"), {"talk": "app.kelvo.test_host",
                                                           "refused": "app.kelvo.test_refused"})
    process = browser.start(extension)
    try:
        report = await_report(record)
        relayed = [json.loads(line) for line in open(record, encoding="utf-8").read().splitlines()]
        hello = json.loads(open(log).read().splitlines()[0])
        return report, relayed, hello
    finally:
        os.killpg(process.pid, signal.SIGKILL)  # the browser and every process it started
        process.wait()
        for running in peers:
            running.kill()
            running.wait()
        if installed and os.path.exists(installed_config):
            os.remove(installed_config)


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in ("chromium", "firefox") or sys.argv[4:] not in ([], ["--installed"]):
        fail(__doc__.splitlines()[-1])
    browser_class = Chromium if sys.argv[1] == "chromium" else Firefox
    host, peer = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    installed = sys.argv[4:] == ["--installed"]
    if shutil.which(browser_class.program) is None:
        fail(f"Debian's {browser_class.program} is not installed (scripts/setup.sh installs it)")
    with tempfile.TemporaryDirectory(prefix="kelvo-browser-", ignore_cleanup_errors=True) as base:
        browser = browser_class(base)
        report, relayed, hello = converse(browser, base, host, peer, installed)

    checks = [
        (report["id"] == browser.extension_id, "the extension runs under its fixed id"),
        (hello["origin"] == browser.caller, "the app was told the calling extension"),
        (report["talk"][0] == {"type": "app-hello"}, "the handshake ends in app-hello"),
        (report["talk"][1] == {"id": 1, "text": "héllo from the browser"}, "a message goes there and back"),
        (report["talk"][2] == {"error": {"code": "TOO_LARGE", "message": "the message is too large"}, "id": "big-one",
                               "ok": False}, "an answer over 1 MiB is replaced, with its id"),
        (relayed[:2] == [{"id": 1, "text": "héllo from the browser"}, {"id": "big-one", "big": True}],
         "the app received the browser's messages as sent"),
    ]
    if not installed:
        checks += [
            (report["refused"]["received"] == [{"type": "error", "code": "ORIGIN_DENIED"}],
             "a refusal arrives as the error frame"),
            (report["refused"]["closed"], "and then the port closes"),
        ]
    failed = [name for ok, name in checks if not ok]
    if failed:
        print("report:", json.dumps(report)[:2000], "hello:", json.dumps(hello))
        fail("; ".join(failed))
    print(f"ok ({sys.argv[1]}):", "; ".join(name for _, name in checks))


if __name__ == "__main__":
    main()

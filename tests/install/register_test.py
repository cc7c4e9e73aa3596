#!/usr/bin/env python3
"""Per-user registration of a build's bridge with the browsers a user has.

Runs the registration script as `cmake --build DIR --target register-browsers`
does, for a made-up home with no browser program on the PATH, so that which
browsers count as installed follows from their per-user directories alone.

usage: register_test.py CMAKE REGISTER_SCRIPT KELVO_NATIVE_HOST"""
import json
import os
import subprocess
import sys
import tempfile

HOST = "app.kelvo.native_host"
CHROMIUM = ".config/chromium/NativeMessagingHosts/" + HOST + ".json"
CHROME = ".config/google-chrome/NativeMessagingHosts/" + HOST + ".json"
FIREFOX = ".mozilla/native-messaging-hosts/" + HOST + ".json"
FOREIGN = '{"name": "app.kelvo.native_host", "description": "someone else\'s", "path": "/bin/true"}'


def run(cmake, script, bridge, home, action):
    return subprocess.run(
        [cmake, f"-Daction={action}", f"-DbrowserHost={HOST}", "-DchromeExtensionIds=bihljlcajhmkmnooohbgcgpofodngcob",
         "-DfirefoxAddonIds=bridge@kelvo.app,{12345678-abcd-ef00-1234-567890abcdef}", f"-Dbridge={bridge}",
         "-P", script],
        env={"HOME": home, "PATH": "/nonexistent"}, capture_output=True, text=True)


def files(home):
    found = {}
    for directory, _, names in os.walk(home):
        for name in names:
            path = os.path.join(directory, name)
            found[os.path.relpath(path, home)] = open(path).read()
    return found


def main():
    cmake, script, bridge = sys.argv[1:4]
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as home:  # Chromium and Firefox used, Chrome not
        os.makedirs(os.path.join(home, ".config/chromium"))
        os.makedirs(os.path.join(home, ".mozilla"))
        registered = run(cmake, script, bridge, home, "register")
        written = files(home)
        check(registered.returncode == 0, "registers: " + registered.stderr)
        check(sorted(written) == sorted([CHROMIUM, FIREFOX]), f"one manifest per browser used: {sorted(written)}")
        if CHROMIUM in written and FIREFOX in written:
            chromium, firefox = json.loads(written[CHROMIUM]), json.loads(written[FIREFOX])
            check(chromium["path"] == bridge and firefox["path"] == bridge, "the manifests name the build's bridge")
            check(chromium["allowed_origins"] == ["chrome-extension://bihljlcajhmkmnooohbgcgpofodngcob/"],
                  "Chromium lets the extension's origin start it")
            check(firefox["allowed_extensions"] == ["bridge@kelvo.app", "{12345678-abcd-ef00-1234-567890abcdef}"],
                  "Firefox lets each add-on id start it")
        check(run(cmake, script, bridge, home, "register").returncode == 0, "registers again over its own manifests")
        unregistered = run(cmake, script, bridge, home, "unregister")
        check(unregistered.returncode == 0 and files(home) == {}, "unregistering removes them")

    with tempfile.TemporaryDirectory() as home:  # someone else's manifest under the same name
        os.makedirs(os.path.join(home, ".config/chromium"))
        os.makedirs(os.path.dirname(os.path.join(home, FIREFOX)))
        with open(os.path.join(home, FIREFOX), "w") as out:
            out.write(FOREIGN)
        for action in ("register", "unregister"):
            refused = run(cmake, script, bridge, home, action)
            check(refused.returncode != 0 and "was not written by Kelvo" in refused.stderr,
                  f"{action} refuses a manifest it did not write: {refused.stderr}")
            check(files(home) == {FIREFOX: FOREIGN}, f"{action} changed nothing: {sorted(files(home))}")

    with tempfile.TemporaryDirectory() as home:  # no browser at all
        nothing = run(cmake, script, bridge, home, "register")
        check(nothing.returncode != 0 and "no Chromium, Google Chrome or Firefox" in nothing.stderr,
              "says when there is no browser: " + nothing.stderr)

    if failures:
        print("FAIL:", "; ".join(failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()

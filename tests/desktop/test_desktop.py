#!/usr/bin/env python3
"""A headless X11 desktop for tests, the demo and benchmarks: Xvfb, a private
session bus, the accessibility bus switched on, openbox, a screen-lock service
that tests flip, and the apps asked for. Runs one command inside it, then stops
every process it started, and nothing else.

usage: test_desktop.py [--app COMMAND]... -- COMMAND [ARGUMENT]...

The command sees DISPLAY, DBUS_SESSION_BUS_ADDRESS, KELVO_TEST_LOCK (a file:
while it exists the lock service says the screen is locked) and
KELVO_TEST_DESKTOP (a directory for the command's own files). Each --app is a
shell command started on the desktop before the command; the script waits
until every app's window is on screen. The exit status is the command's."""
import ctypes
import os
import shlex
import signal
import subprocess
import sys
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36
HERE = os.path.dirname(os.path.abspath(__file__))
START_TIMEOUT = 60  # seconds for any one part of the desktop to come up
WINDOW_MANAGER_TRIES = 5
SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, which has the GObject bindings


def wait_until(what, ready, timeout=START_TIMEOUT):
    deadline = time.monotonic() + timeout
    while not ready():
        if time.monotonic() > deadline:
            raise SystemExit(f"test desktop: {what} did not come up in {timeout} s")
        time.sleep(0.05)


def quiet(command, env):
    return subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


class Desktop:
    def __init__(self, directory):
        self.directory = directory
        self.started = []  # every process this script started, recorded as it starts
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ("NO_AT_BRIDGE", "GTK_MODULES", "WAYLAND_DISPLAY", "KELVO_WORLD")}
        self.env["XDG_SESSION_TYPE"] = "x11"
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(directory, "no-system-bus")
        self.env["KELVO_TEST_LOCK"] = os.path.join(directory, "locked")
        self.env["KELVO_TEST_DESKTOP"] = directory
        self.env["XDG_RUNTIME_DIR"] = directory
        self.env["HOME"] = os.environ.get("HOME", directory)

    def start(self, command, **options):
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL, **options)
        self.started.append(process)
        with open(os.path.join(self.directory, "pids"), "a") as pids:
            pids.write(f"{process.pid} {shlex.join(command)}\n")
        return process

    def up(self, apps):
        self.x_server()
        self.session_bus()
        self.accessibility_bus()
        self.window_manager()
        lock = self.start([SYSTEM_PYTHON, os.path.join(HERE, "lock_service.py")], stdout=subprocess.PIPE)
        if lock.stdout.readline() != b"ready\n":
            raise SystemExit("test desktop: the lock service did not start")
        for app in apps:
            self.app(app)

    def managed(self):
        found = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True)
        return b"window id" in found.stdout

    def window_manager(self):
        # openbox now and then ends at once, silently, on a server that has just started: start it again.
        for _ in range(WINDOW_MANAGER_TRIES):
            openbox = self.start(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_until("the window manager", lambda: self.managed() or openbox.poll() is not None)
            if openbox.poll() is None:
                return
        raise SystemExit("test desktop: the window manager would not start")

    def x_server(self):
        # Xvfb picks a free display itself and names it once it accepts clients.
        read_end, write_end = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
                    "+extension", "COMPOSITE", "+extension", "XTEST", "+extension", "MIT-SCREEN-SAVER"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as named:
            number = named.readline().strip()
        if not number:
            raise SystemExit("test desktop: Xvfb did not start")
        self.env["DISPLAY"] = f":{number}"
        quiet(["xset", "s", "off", "-dpms"], self.env)  # the server's own blanking would black out pictures

    def session_bus(self):
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()

    def accessibility_bus(self):
        # The session bus starts the accessibility bus on the first call, as on a desktop.
        get = ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
               "--method", "org.a11y.Bus.GetAddress"]
        wait_until("the accessibility bus", lambda: quiet(get, self.env))
        quiet(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
               "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"], self.env)

    def windows(self):
        out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], env=self.env, capture_output=True, text=True)
        return out.stdout.count("0x")

    def app(self, command):
        before = self.windows()
        self.start(["sh", "-c", "exec " + command], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(f"a window of {command!r}", lambda: self.windows() > before)

    def down(self):
        """Stops what was started, newest first, then any descendant left behind
        (the accessibility registry detaches from its parent, but this process is
        its reaper)."""
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
        deadline = time.monotonic() + 5
        for process in reversed(self.started):
            try:
                process.wait(timeout=max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for _ in range(50):
            reap()
            orphans = descendants()
            if not orphans:
                return
            for pid in orphans:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            reap()
            time.sleep(0.05)


def descendants():
    """Processes whose parent is this one (the ones that outlived their parents land here)."""
    mine = os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == mine:
                found.append(int(entry))
    return found


def reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def main():
    arguments = sys.argv[1:]
    if "--" not in arguments:
        raise SystemExit(__doc__)
    split = arguments.index("--")
    options, command = arguments[:split], arguments[split + 1:]
    apps = [options[i + 1] for i in range(len(options) - 1) if options[i] == "--app"]
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    with tempfile.TemporaryDirectory(prefix="kelvo-desktop-") as directory:
        desktop = Desktop(directory)
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
        try:
            desktop.up(apps)
            status = subprocess.run(command, env=desktop.env).returncode
        finally:
            desktop.down()
    sys.exit(status)


if __name__ == "__main__":
    main()

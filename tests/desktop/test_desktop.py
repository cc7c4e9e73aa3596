#!/usr/bin/env python3
"""A headless desktop for tests, the demo and benchmarks, with the apps asked
for. Runs one command inside it, then stops every process it started, and
nothing else.

X11 (the default): Xvfb, a private session bus, the accessibility bus switched
on, openbox and a screen-lock service that tests flip.
GNOME on Wayland (--gnome EXTENSION_FOLDER): a private home and session bus,
a throw-away system bus with a display-manager stand-in (the shell's screen
lock needs one), PipeWire, a headless gnome-shell with that extension and the
test desktop's own enabled, and one remote-desktop session as the user's
keyboard and mouse (a headless shell has none, and without one no window
becomes active).

X11 at 200 % (--scaled): one X screen holding two monitors side by side, a
3840x2160 primary one and a 2560x1600 one to its right, Xft.dpi 192, and apps
that draw at twice their size (GTK with GDK_SCALE=2, Qt with QT_SCALE_FACTOR=2).
GNOME 48 (--gnome … --root gnome-48): the shell, its buses, PipeWire and the
settings from a Debian 13 root (tests/desktop/roots, made once and cached),
entered without a process namespace and with the desktop's runtime directory
at the same path inside and out, so that the helper and the test apps built
here reach it as they reach the host's. Apps started through
$KELVO_TEST_DESKTOP_IN_ROOT run inside the root.
GNOME scaled (--gnome … --scaled): the logical layout, a primary monitor of
2880x1620 pixels at scale 1.5 (1920x1080 units) and one of 1280x800 at 1 to
its right; with --physical, the physical layout, a primary monitor of
2560x1600 at scale 2 and one of 1280x800 at 1 to its right.

usage: test_desktop.py [--gnome EXTENSION_FOLDER [--root NAME]] [--scaled [--physical]] [--app COMMAND]... -- COMMAND [ARGUMENT]...

The command sees DBUS_SESSION_BUS_ADDRESS, DISPLAY or WAYLAND_DISPLAY,
KELVO_TEST_DESKTOP (a directory for the command's own files) and
KELVO_TEST_DESKTOP_KIND ("x11", "x11-scaled", "gnome", "gnome-scaled" or "gnome-physical"), on a root's
desktop KELVO_TEST_DESKTOP_ROOT (its name); on X11 also KELVO_TEST_LOCK (a
file: while it exists the lock service says the screen is locked). Each --app
is a shell command started on the desktop before the command; the script waits
until every app's window is on screen. The exit status is the command's."""
import ctypes
import glob
import json
import os
import shutil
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
GNOME = os.path.join(HERE, "gnome")
ROOTS = os.path.join(HERE, "roots")
BUILDS = os.path.join(os.path.dirname(os.path.dirname(HERE)), "build")
TEST_EXTENSION = "test-desktop@kelvo.app"
# The test extension in each generation of the shell: its imports and how the shell loads it.
TEST_EXTENSION_GENERATIONS = {
    "legacy": ("const {Gio, St} = imports.gi;\nconst Main = imports.ui.main;",
               "function init() {\n    return new TestDesktop();\n}"),
    "modules": ("import Gio from 'gi://Gio';\nimport St from 'gi://St';\n"
                "import * as Main from 'resource:///org/gnome/shell/ui/main.js';\n"
                "import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';",
                "export default class extends Extension {\n"
                "    enable() {\n        this._desktop = new TestDesktop();\n        this._desktop.enable();\n    }\n\n"
                "    disable() {\n        this._desktop.disable();\n        this._desktop = null;\n    }\n}"),
}
STUCK_FORK = 1.0  # seconds a child of the shell may stay an unexecuted copy of it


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
                    if key not in ("NO_AT_BRIDGE", "GTK_MODULES", "WAYLAND_DISPLAY", "DISPLAY", "KELVO_WORLD")}
        self.env["KELVO_TEST_DESKTOP"] = directory
        self.env["XDG_RUNTIME_DIR"] = directory

    def inside(self, command):
        """The command as run on this desktop's own system (the host's here)."""
        return command

    def start(self, command, **options):
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL, **options)
        self.started.append(process)
        with open(os.path.join(self.directory, "pids"), "a") as pids:
            pids.write(f"{process.pid} {shlex.join(command)}\n")
        return process

    def start_ready(self, command, what):
        """Starts a helper of the desktop that prints "ready" once it serves."""
        process = self.start(command, stdout=subprocess.PIPE)
        if process.stdout.readline() != b"ready\n":
            raise SystemExit(f"test desktop: {what} did not start")

    def bus(self):
        """A message bus of the desktop's own; its address."""
        bus = self.start(self.inside(["dbus-daemon", "--session", "--nofork", "--print-address",
                                      f"--address=unix:dir={self.directory}"]),
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return bus.stdout.readline().decode().strip()

    def session_bus(self):
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus()

    def accessibility_bus(self):
        # The session bus starts the accessibility bus on the first call, as on a desktop.
        get = ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
               "--method", "org.a11y.Bus.GetAddress"]
        wait_until("the accessibility bus", lambda: quiet(get, self.env))
        quiet(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
               "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"], self.env)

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


class X11Desktop(Desktop):
    SCREEN = "1920x1080x24"
    MONITORS = []  # RandR monitors: (name, geometry in pixels/millimetres, output)
    SCALED = {}  # what the apps are told to draw at

    def __init__(self, directory):
        super().__init__(directory)
        self.env["KELVO_TEST_DESKTOP_KIND"] = "x11"
        self.env["XDG_SESSION_TYPE"] = "x11"
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(directory, "no-system-bus")
        self.env["KELVO_TEST_LOCK"] = os.path.join(directory, "locked")
        self.env["HOME"] = os.environ.get("HOME", directory)

    def up(self, apps):
        self.x_server()
        self.screens()
        self.session_bus()
        self.accessibility_bus()
        self.window_manager()
        self.start_ready([SYSTEM_PYTHON, os.path.join(HERE, "lock_service.py")], "the lock service")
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
        self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.SCREEN, "-nolisten", "tcp", "-noreset",
                    "+extension", "COMPOSITE", "+extension", "XTEST", "+extension", "MIT-SCREEN-SAVER",
                    "+extension", "RANDR"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as named:
            number = named.readline().strip()
        if not number:
            raise SystemExit("test desktop: Xvfb did not start")
        self.env["DISPLAY"] = f":{number}"
        quiet(["xset", "s", "off", "-dpms"], self.env)  # the server's own blanking would black out pictures

    def screens(self):
        for name, geometry, output in self.MONITORS:
            subprocess.run(["xrandr", "--setmonitor", name, geometry, output], env=self.env, check=True,
                           stdout=subprocess.DEVNULL)
        if self.SCALED:
            subprocess.run(["xrdb", "-merge"], input=b"Xft.dpi: 192\n", env=self.env, check=True)
            self.env.update(self.SCALED)

    def windows(self):
        out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], env=self.env, capture_output=True, text=True)
        return out.stdout.count("0x")


class ScaledX11Desktop(X11Desktop):
    SCREEN = "6400x2160x24"
    MONITORS = [("A", "3840/600x2160/340+0+0", "screen"), ("B", "2560/400x1600/250+3840+0", "none")]
    SCALED = {"GDK_SCALE": "2", "GDK_DPI_SCALE": "0.5", "QT_SCALE_FACTOR": "2", "QT_AUTO_SCREEN_SCALE_FACTOR": "0"}

    def __init__(self, directory):
        super().__init__(directory)
        self.env["KELVO_TEST_DESKTOP_KIND"] = "x11-scaled"


class GnomeDesktop(Desktop):
    SETTINGS = [
        ("org.gnome.shell", "disable-user-extensions", "false"),
        ("org.gnome.desktop.interface", "enable-animations", "false"),
        ("org.gnome.desktop.session", "idle-delay", "uint32 0"),
        ("org.gnome.desktop.screensaver", "lock-enabled", "false"),
    ]

    def __init__(self, directory, extension, root=None):
        super().__init__(directory)
        self.extension = extension
        self.root = root and made_root(root)
        if self.root:
            wrapper = os.path.join(directory, "in-root")
            with open(wrapper, "w") as script:
                script.write(f"#!/bin/sh\nexec {shlex.join(self.inside([]))} \"$@\"\n")
            os.chmod(wrapper, 0o755)
            self.env["KELVO_TEST_DESKTOP_IN_ROOT"] = wrapper
            self.env["KELVO_TEST_DESKTOP_ROOT"] = root
        home = os.path.join(directory, "home")
        os.mkdir(home)
        self.env["KELVO_TEST_DESKTOP_KIND"] = "gnome"
        self.env["HOME"] = home
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            self.env.pop(name, None)
        self.env["XDG_SESSION_TYPE"] = "wayland"
        self.env["XDG_CURRENT_DESKTOP"] = "GNOME"
        self.env["GDK_BACKEND"] = "wayland"
        self.env["WAYLAND_DISPLAY"] = "wayland-kelvo"

    def inside(self, command):
        # No process namespace: mutter knows its clients by their pids.
        if not self.root:
            return command
        return ["bwrap", "--ro-bind", self.root, "/", "--proc", "/proc", "--dev-bind", "/dev", "/dev",
                "--ro-bind", "/sys", "/sys", "--ro-bind", "/etc/machine-id", "/etc/machine-id",
                "--tmpfs", "/tmp", "--tmpfs", "/var/tmp", "--tmpfs", "/run", "--dir", "/run/systemd/seats",
                "--bind", self.directory, self.directory, "--die-with-parent", "--", *command]

    def up(self, apps):
        self.install_extensions()
        self.session_bus()
        self.system_bus()
        self.accessibility_bus()
        self.settings()
        self.pipewire()
        self.shell()
        self.start_ready([SYSTEM_PYTHON, os.path.join(GNOME, "user_input.py")], "the user's keyboard and mouse")
        for app in apps:
            self.app(app)

    def extensions(self):
        return os.path.join(self.env["HOME"], ".local", "share", "gnome-shell", "extensions")

    def install_extensions(self):
        shutil.copytree(self.extension, os.path.join(self.extensions(), os.path.basename(self.extension.rstrip("/"))))
        generation = os.path.basename(os.path.dirname(self.extension.rstrip("/")))
        imports, loader = TEST_EXTENSION_GENERATIONS[generation]
        folder = os.path.join(self.extensions(), TEST_EXTENSION)
        os.makedirs(folder)
        with open(os.path.join(GNOME, "test_desktop_extension.js")) as body:
            script = body.read().replace("GNOME_IMPORTS", imports).replace("GNOME_LOADER", loader)
        with open(os.path.join(folder, "extension.js"), "w") as extension:
            extension.write(script)
        with open(os.path.join(folder, "metadata.json"), "w") as metadata:
            json.dump({"uuid": TEST_EXTENSION, "name": "Kelvo test desktop",
                       "description": "Readies a headless shell for tests: the overview hidden, as after a login.",
                       "shell-version": [str(version) for version in range(43, 51)],
                       "session-modes": ["user", "unlock-dialog"], "version": 1}, metadata)

    def system_bus(self):
        # Where the shell finds no login manager and the stand-in display manager.
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.bus()
        self.start_ready([SYSTEM_PYTHON, os.path.join(GNOME, "display_manager.py")], "the display manager stand-in")

    def settings(self):
        uuid = os.path.basename(self.extension.rstrip("/"))
        for schema, key, value in self.SETTINGS + [("org.gnome.shell", "enabled-extensions", repr([uuid, TEST_EXTENSION]))]:
            if not quiet(self.inside(["gsettings", "set", schema, key, value]), self.env):
                raise SystemExit(f"test desktop: could not set {schema} {key}")
        # The extension answers the helpers of every build here, and gdbus, with which tests ask it themselves.
        helpers = sorted({os.path.realpath(path) for path in glob.glob(os.path.join(BUILDS, "*", "computer", "kelvo-computer"))}
                         | {os.path.realpath(shutil.which("gdbus"))})
        schemas = os.path.join(self.extensions(), uuid, "schemas")
        if not quiet(self.inside(["gsettings", "--schemadir", schemas, "set", "app.kelvo.windows", "helpers", repr(helpers)]),
                     self.env):
            raise SystemExit("test desktop: could not name the extension's helpers")

    def pipewire(self):
        # The session manager links screen casts to their readers; it ends at once if PipeWire is not up yet.
        self.start(self.inside(["pipewire"]), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until("PipeWire", lambda: os.path.exists(os.path.join(self.directory, "pipewire-0")))
        self.start(self.inside(["wireplumber"]), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until("WirePlumber", lambda: "WirePlumber" in subprocess.run(
            self.inside(["pw-cli", "ls", "Client"]), env=self.env, capture_output=True, text=True).stdout)

    MONITORS = ["1280x800"]

    def shell(self):
        monitors = [option for size in self.MONITORS for option in ("--virtual-monitor", size)]
        shell = self.start(self.inside(["gnome-shell", "--headless", "--wayland", "--no-x11", "--wayland-display",
                                        self.env["WAYLAND_DISPLAY"], *monitors]),
                           stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.directory, "shell.log"), "w"))
        wait_until("gnome-shell", lambda: self.shell_answers(shell))

    def shell_answers(self, shell):
        if shell.poll() is not None:
            raise SystemExit("test desktop: gnome-shell ended; see its log")
        for pid in [shell.pid] + (children(shell.pid) if self.root else []):  # bwrap's child is the shell
            end_stuck_forks(pid)
        return self.state() is not None

    def state(self):
        found = subprocess.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                                "/app/kelvo/Windows", "--method", "app.kelvo.Windows.State"],
                               env=self.env, capture_output=True, text=True)
        if found.returncode != 0:
            return None
        text = found.stdout.strip()  # ('…',)
        return json.loads(text[2:-3].encode().decode("unicode_escape"))

    def windows(self):
        state = self.state() or {"windows": []}
        return sum(1 for window in state["windows"] if window["type"] == "NORMAL" and window["frame"][2] > 0)


class ScaledGnomeDesktop(GnomeDesktop):
    SETTINGS = GnomeDesktop.SETTINGS + [("org.gnome.mutter", "experimental-features", "['scale-monitor-framebuffer']")]
    MONITORS = ["2880x1620", "1280x800"]
    # (x, y, scale, transform, primary, [(connector, mode, properties)]): the larger one at 1.5.
    LAYOUT = ("[(0, 0, 1.5, uint32 0, true, [('Meta-0', '2880x1620@60.000', @a{sv} {})]),"
              " (1920, 0, 1.0, 0, false, [('Meta-1', '1280x800@60.000', @a{sv} {})])]")
    KIND = "gnome-scaled"

    def __init__(self, directory, extension, root=None):
        super().__init__(directory, extension, root)
        self.env["KELVO_TEST_DESKTOP_KIND"] = self.KIND

    def shell(self):
        super().shell()
        config = ["gdbus", "call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig", "--object-path",
                  "/org/gnome/Mutter/DisplayConfig", "--method"]
        current = subprocess.run(config + ["org.gnome.Mutter.DisplayConfig.GetCurrentState"], env=self.env,
                                 capture_output=True, text=True, check=True).stdout
        serial = current.split(",", 1)[0].split()[-1]
        subprocess.run(config + ["org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", serial, "1", self.LAYOUT,
                                 "@a{sv} {}"], env=self.env, check=True, stdout=subprocess.DEVNULL)
        scaled = self.LAYOUT.split(", uint32")[0][1:]  # "(0, 0, 1.5"
        wait_until("the scaled monitor", lambda: scaled in subprocess.run(
            config + ["org.gnome.Mutter.DisplayConfig.GetCurrentState"], env=self.env, capture_output=True,
            text=True).stdout)


class PhysicalScaledGnomeDesktop(ScaledGnomeDesktop):
    SETTINGS = GnomeDesktop.SETTINGS
    MONITORS = ["2560x1600", "1280x800"]
    LAYOUT = ("[(0, 0, 2.0, uint32 0, true, [('Meta-0', '2560x1600@60.000', @a{sv} {})]),"
              " (2560, 0, 1.0, 0, false, [('Meta-1', '1280x800@60.000', @a{sv} {})])]")
    KIND = "gnome-physical"


def made_root(name):
    """The path of the named Debian root, made first where this machine has none."""
    made = subprocess.run([os.path.join(ROOTS, "make_root.sh"), name], stdout=subprocess.PIPE, text=True)
    if made.returncode != 0:
        raise SystemExit(f"test desktop: could not make the root {name}")
    return made.stdout.strip()


def end_stuck_forks(shell):
    """The shell forks to start helpers (ibus-daemon) and runs JavaScript in the
    child before it executes them; now and then that child deadlocks and the
    shell never answers. A child still a copy of the shell after a second is
    such a child: ending it lets the shell go on."""
    executable = os.readlink(f"/proc/{shell}/exe")
    for pid in children(shell):
        try:
            if os.readlink(f"/proc/{pid}/exe") == executable and age(pid) > STUCK_FORK:
                os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def children(parent):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == parent:
                found.append(int(entry))
    return found


def age(pid):
    with open(f"/proc/{pid}/stat") as stat:
        started = int(stat.read().rsplit(")", 1)[1].split()[19])
    with open("/proc/uptime") as uptime:
        return float(uptime.read().split()[0]) - started / os.sysconf("SC_CLK_TCK")


def descendants():
    """Processes whose parent is this one (the ones that outlived their parents land here)."""
    return children(os.getpid())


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
    gnome = [options[i + 1] for i in range(len(options) - 1) if options[i] == "--gnome"]
    root = next((options[i + 1] for i in range(len(options) - 1) if options[i] == "--root"), None)
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    with tempfile.TemporaryDirectory(prefix="kelvo-desktop-") as directory:
        if gnome:
            scaled = PhysicalScaledGnomeDesktop if "--physical" in options else ScaledGnomeDesktop
            desktop = (scaled if "--scaled" in options else GnomeDesktop)(directory, gnome[0], root)
        else:
            desktop = ScaledX11Desktop(directory) if "--scaled" in options else X11Desktop(directory)
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
        try:
            desktop.up(apps)
            status = subprocess.run(command, env=desktop.env).returncode
        finally:
            desktop.down()
    sys.exit(status)


if __name__ == "__main__":
    main()

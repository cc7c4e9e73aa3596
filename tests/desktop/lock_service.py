#!/usr/bin/env python3
"""Stands in for the desktop's screen saver on the session bus: answers
org.freedesktop.ScreenSaver.GetActive with whether the file named by
KELVO_TEST_LOCK exists, so a test locks the screen by creating it. Prints
"ready" once it owns its name."""
import os
import sys

from gi.repository import Gio, GLib

INTERFACE = """<node><interface name="org.freedesktop.ScreenSaver">
<method name="GetActive"><arg type="b" direction="out"/></method>
</interface></node>"""


def answer(connection, sender, path, interface, method, parameters, invocation):
    if method == "GetActive":
        invocation.return_value(GLib.Variant("(b)", (os.path.exists(os.environ["KELVO_TEST_LOCK"]),)))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def main():
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)

    def acquired(connection, name):
        print("ready", flush=True)

    def bus_acquired(connection, name):
        for path in ("/org/freedesktop/ScreenSaver", "/ScreenSaver"):
            connection.register_object(path, node.interfaces[0], answer, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.ScreenSaver", Gio.BusNameOwnerFlags.NONE,
                     bus_acquired, acquired, lambda *_: sys.exit(1))
    loop.run()


if __name__ == "__main__":
    main()

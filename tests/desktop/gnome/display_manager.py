#!/usr/bin/env python3
"""Stands in for the display manager on the bus DBUS_SYSTEM_BUS_ADDRESS names:
the shell sets up its screen lock only when org.gnome.DisplayManager answers
with its version. Prints "ready" once it owns the name."""
import sys

from gi.repository import Gio, GLib

MANAGER = """<node><interface name="org.gnome.DisplayManager.Manager">
<property name="Version" type="s" access="read"/>
</interface></node>"""


def version(connection, sender, path, interface, name):
    return GLib.Variant("s", "43.0")


def main():
    node = Gio.DBusNodeInfo.new_for_xml(MANAGER)

    def bus_acquired(connection, name):
        connection.register_object("/org/gnome/DisplayManager/Manager", node.interfaces[0], None, version, None)

    Gio.bus_own_name(Gio.BusType.SYSTEM, "org.gnome.DisplayManager", Gio.BusNameOwnerFlags.NONE, bus_acquired,
                     lambda *_: print("ready", flush=True), lambda *_: sys.exit(1))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Stands in for the login manager on whichever bus DBUS_SYSTEM_BUS_ADDRESS
names: session "7" (and the session of any process) is
/org/freedesktop/login1/session/_37, whose LockedHint and Active properties are
read from the JSON file named by KELVO_TEST_SESSION at every question. Prints
"ready" once it owns its name."""
import json
import os
import sys

from gi.repository import Gio, GLib

SESSION = "/org/freedesktop/login1/session/_37"
MANAGER = """<node><interface name="org.freedesktop.login1.Manager">
<method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
<method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
</interface></node>"""
SESSION_INTERFACE = """<node><interface name="org.freedesktop.login1.Session">
<property name="LockedHint" type="b" access="read"/>
<property name="Active" type="b" access="read"/>
</interface></node>"""


def manage(connection, sender, path, interface, method, parameters, invocation):
    if method == "GetSessionByPID" or (method == "GetSession" and parameters.unpack() == ("7",)):
        invocation.return_value(GLib.Variant("(o)", (SESSION,)))
    else:
        invocation.return_dbus_error("org.freedesktop.login1.NoSuchSession", "no such session")


def session_property(connection, sender, path, interface, name):
    with open(os.environ["KELVO_TEST_SESSION"]) as state:
        return GLib.Variant("b", bool(json.load(state)[name]))


def main():
    loop = GLib.MainLoop()

    def bus_acquired(connection, name):
        connection.register_object("/org/freedesktop/login1", Gio.DBusNodeInfo.new_for_xml(MANAGER).interfaces[0],
                                   manage, None, None)
        connection.register_object(SESSION, Gio.DBusNodeInfo.new_for_xml(SESSION_INTERFACE).interfaces[0],
                                   None, session_property, None)

    Gio.bus_own_name(Gio.BusType.SYSTEM, "org.freedesktop.login1", Gio.BusNameOwnerFlags.NONE,
                     bus_acquired, lambda *_: print("ready", flush=True), lambda *_: sys.exit(1))
    loop.run()


if __name__ == "__main__":
    main()

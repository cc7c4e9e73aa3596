#!/usr/bin/env python3
"""The user's keyboard and mouse on a headless GNOME desktop, which has none:
one remote-desktop session of mutter, kept for this process's life. Until
some such session exists no window becomes active. Prints "ready" once the
session has started and sent its first events (the first events of a new
session are lost)."""
from gi.repository import Gio, GLib

MUTTER = "org.gnome.Mutter."
SHIFT = 0xffe1


def call(bus, name, path, interface, method, parameters=None, reply="()"):
    return bus.call_sync(name, path, interface, method, parameters, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    remote = MUTTER + "RemoteDesktop"
    (session,) = call(bus, remote, "/org/gnome/Mutter/RemoteDesktop", remote, "CreateSession", reply="(o)")
    session_id = bus.call_sync(remote, session, "org.freedesktop.DBus.Properties", "Get",
                               GLib.Variant("(ss)", (remote + ".Session", "SessionId")), GLib.VariantType("(v)"),
                               Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    cast = MUTTER + "ScreenCast"
    (cast_session,) = call(bus, cast, "/org/gnome/Mutter/ScreenCast", cast, "CreateSession",
                           GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)),
                           reply="(o)")
    (stream,) = call(bus, cast, cast_session, cast + ".Session", "RecordMonitor",
                     GLib.Variant("(sa{sv})", ("", {})), reply="(o)")
    call(bus, remote, session, remote + ".Session", "Start")
    for pressed in (True, False):
        call(bus, remote, session, remote + ".Session", "NotifyKeyboardKeysym", GLib.Variant("(ub)", (SHIFT, pressed)))
    call(bus, remote, session, remote + ".Session", "NotifyPointerMotionAbsolute",
         GLib.Variant("(sdd)", (stream, 640.0, 400.0)))
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

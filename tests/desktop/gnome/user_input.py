#!/usr/bin/env python3
"""The user's keyboard and mouse on a headless GNOME desktop, which has none:
one remote-desktop session of mutter, kept for this process's life. Until
some such session exists no window becomes active. Prints "ready" once the
session has started and sent its first events (the first events of a new
session are lost). Tests move the user's pointer through app.kelvo.TestUser
on the session bus: Move(x, y)."""
from gi.repository import Gio, GLib

MUTTER = "org.gnome.Mutter."
SHIFT = 0xffe1
USER = """
<node>
  <interface name="app.kelvo.TestUser">
    <method name="Move"><arg type="d" direction="in"/><arg type="d" direction="in"/></method>
  </interface>
</node>"""


def call(bus, name, path, interface, method, parameters=None, reply="()"):
    return bus.call_sync(name, path, interface, method, parameters, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


class User:
    def __init__(self, bus):
        self.bus = bus
        remote = MUTTER + "RemoteDesktop"
        (self.session,) = call(bus, remote, "/org/gnome/Mutter/RemoteDesktop", remote, "CreateSession", reply="(o)")
        session_id = bus.call_sync(remote, self.session, "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", (remote + ".Session", "SessionId")),
                                   GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        cast = MUTTER + "ScreenCast"
        (cast_session,) = call(bus, cast, "/org/gnome/Mutter/ScreenCast", cast, "CreateSession",
                               GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)),
                               reply="(o)")
        (self.stream,) = call(bus, cast, cast_session, cast + ".Session", "RecordMonitor",
                              GLib.Variant("(sa{sv})", ("", {})), reply="(o)")
        self.notify("Start")
        for pressed in (True, False):
            self.notify("NotifyKeyboardKeysym", GLib.Variant("(ub)", (SHIFT, pressed)))
        self.move(640.0, 400.0)

    def notify(self, method, parameters=None):
        remote = MUTTER + "RemoteDesktop"
        call(self.bus, remote, self.session, remote + ".Session", method, parameters)

    def move(self, x, y):
        self.notify("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (self.stream, x, y)))

    def answer(self, connection, sender, path, interface, method, parameters, invocation):
        self.move(*parameters.unpack())
        invocation.return_value(None)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    user = User(bus)
    bus.register_object("/app/kelvo/TestUser", Gio.DBusNodeInfo.new_for_xml(USER).interfaces[0], user.answer)
    call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
         GLib.Variant("(su)", ("app.kelvo.TestUser", 0)), reply="(u)")
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

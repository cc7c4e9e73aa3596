"""A tiny GTK app in Python for identity tests (two copies of this script run
by the same interpreter must not share an identity) and, with "dock", a
dock-type window like a panel's, with "cover", a window that fills the screen.

usage: python3 script_app.py APPLICATION-ID [dock|cover]"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def activate(app):
    window = Gtk.ApplicationWindow(application=app, title=app.get_application_id())
    window.add(Gtk.Button(label="Script button"))
    window.set_default_size(300, 200)
    window.move(1000, 600)
    if sys.argv[2:] == ["dock"]:
        window.set_type_hint(Gdk.WindowTypeHint.DOCK)
    if sys.argv[2:] == ["cover"]:
        window.maximize()
    window.show_all()


app = Gtk.Application(application_id=sys.argv[1])
app.connect("activate", activate)
app.run([sys.argv[0]])

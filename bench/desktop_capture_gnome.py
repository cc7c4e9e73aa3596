#!/usr/bin/env python3
"""Runs inside the GNOME test desktop with the test app up: a whole "capture"
request for the 1280×800 monitor and for the window, beside a GStreamer
pipeline (pipewiresrc) that takes one frame of the same monitor or window
from a screen-cast session of its own and writes it as a JPEG, all in one
process, in the same run. Prints the median of a few rounds of each.

usage: desktop_capture_gnome.py KELVO_COMPUTER"""
import os
import sys
import tempfile

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gio, GLib, Gst  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_capture import helper_figures, timed  # noqa: E402

CAST = "org.gnome.Mutter.ScreenCast"


def gstreamer_picture(bus, record, parameters, out):
    """One frame through a screen-cast session and a pipewiresrc pipeline, as a JPEG."""
    (session,) = bus.call_sync(CAST, "/org/gnome/Mutter/ScreenCast", CAST, "CreateSession",
                               GLib.Variant("(a{sv})", ({},)), GLib.VariantType("(o)"), 0, 5000, None).unpack()
    (stream,) = bus.call_sync(CAST, session, CAST + ".Session", record, parameters, GLib.VariantType("(o)"), 0, 5000,
                              None).unpack()
    nodes = []
    loop = GLib.MainLoop()

    def added(connection, sender, path, interface, signal, arguments):
        nodes.append(arguments.unpack()[0])
        loop.quit()

    subscription = bus.signal_subscribe(CAST, CAST + ".Stream", "PipeWireStreamAdded", stream, None, 0, added)
    bus.call_sync(CAST, session, CAST + ".Session", "Start", None, None, 0, 5000, None)
    loop.run()
    bus.signal_unsubscribe(subscription)
    pipeline = Gst.parse_launch(f"pipewiresrc path={nodes[0]} num-buffers=1 ! videoconvert ! jpegenc quality=75 ! "
                                f"filesink location={out}")
    pipeline.set_state(Gst.State.PLAYING)
    pipeline.get_bus().timed_pop_filtered(10 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    pipeline.set_state(Gst.State.NULL)
    bus.call_sync(CAST, session, CAST + ".Session", "Stop", None, None, 0, 5000, None)


def main():
    Gst.init(None)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    out = os.path.join(tempfile.mkdtemp(), "picture.jpg")
    window, round_trip, display, own_window = helper_figures(sys.argv[1], out)
    cursor = {"cursor-mode": GLib.Variant("u", 0)}
    pipeline_display = timed(lambda: gstreamer_picture(bus, "RecordMonitor", GLib.Variant("(sa{sv})", ("", cursor)),
                                                       out))
    window_options = dict(cursor, **{"window-id": GLib.Variant("t", window["windowId"])})
    pipeline_window = timed(lambda: gstreamer_picture(bus, "RecordWindow", GLib.Variant("(a{sv})", (window_options,)),
                                                      out))
    width, height = (int(v) for v in window["frame"][2:])
    print(f"GNOME display 1280x800: kelvo-computer {display:.1f} ms whole request, {display - round_trip:.1f} ms in "
          f"the helper (goal under 25), pipewiresrc {pipeline_display:.1f} ms "
          f"({pipeline_display / display:.1f}x, goal at least 3)")
    print(f"GNOME window {width}x{height}: kelvo-computer {own_window:.1f} ms whole request (goal under 15), "
          f"pipewiresrc {pipeline_window:.1f} ms ({pipeline_window / own_window:.1f}x, goal at least 3)")


if __name__ == "__main__":
    main()

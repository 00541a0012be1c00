#!/usr/bin/python3
# A host application a test drives: a window with a label and a banner, made
# only through the installed library's introspection data. It prints what
# happens as lines on standard output ("signal ad-received", "xid 1234",
# "banner X Y") and takes commands on standard input: "shot PATH",
# "stop", "resume", "close-screen", "quit".
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("GdkX11", "4.0")
gi.require_version("FlumoraAds", "1")
from gi.repository import FlumoraAds, GdkX11, GLib, GObject, Graphene, Gtk  # noqa: E402


def say(*words):
    print(*words, flush=True)


def shot(window, path):
    # The window's content as the user sees it, written as PNG.
    child = window.get_child()
    width, height = child.get_width(), child.get_height()
    paintable = Gtk.WidgetPaintable.new(child)
    snapshot = Gtk.Snapshot()
    paintable.snapshot(snapshot, width, height)
    node = snapshot.to_node()
    rect = Graphene.Rect().init(0, 0, width, height)
    texture = window.get_renderer().render_texture(node, rect)
    texture.save_to_png(path)
    say("shot", path)


def activate(app):
    settings = FlumoraAds.Settings(refresh_floor=1.0)
    for key, value in (arg.split("=", 1) for arg in sys.argv[1:] if "=" in arg):
        kind = settings.find_property(key).value_type
        if kind == GObject.TYPE_BOOLEAN:
            settings.set_property(key, value == "true")
        elif kind == GObject.TYPE_DOUBLE:
            settings.set_property(key, float(value))
        else:
            settings.set_property(key, value)
    FlumoraAds.init(settings)
    window = Gtk.ApplicationWindow(application=app, default_width=360, default_height=480)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.append(Gtk.Label(label="Host", vexpand=True))
    banner = FlumoraAds.Banner()
    assert isinstance(banner, Gtk.Widget)
    for name in ("ad-received", "impression", "click", "will-present-screen",
                 "did-dismiss-screen", "will-leave-application"):
        banner.connect(name, lambda b, n=name: say("signal", n))
    banner.connect("ad-failed", lambda b, e: say("signal ad-failed", e.domain, e.code, e.message))
    box.append(banner)
    window.set_child(box)

    def mapped(*_):
        say("xid", GdkX11.X11Surface.get_xid(window.get_surface()))

    def placed(*_):
        ok, bounds = banner.compute_bounds(window)
        if ok:
            say("banner", int(bounds.get_x()), int(bounds.get_y()),
                int(bounds.get_width()), int(bounds.get_height()))
        return False

    window.connect("map", mapped)
    window.present()
    GLib.timeout_add(300, placed)
    banner.load(None)

    def command(channel, condition):
        line = channel.readline().strip()
        if not line or line == "quit":
            app.quit()
            return False
        words = line.split()
        if words[0] == "shot":
            shot(window, words[1])
        elif words[0] == "stop":
            banner.stop_refresh()
            say("stopped")
        elif words[0] == "resume":
            banner.resume_refresh()
            say("resumed")
        elif words[0] == "close-screen":
            for top in Gtk.Window.list_toplevels():
                if top.get_transient_for() is window and top.get_visible():
                    say("screen-modal", top.get_modal())
                    top.close()
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, command)


app = Gtk.Application(application_id="org.example.ProbeHost")
app.connect("activate", activate)
app.run([sys.argv[0]])

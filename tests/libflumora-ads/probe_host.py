#!/usr/bin/python3
# A host application a test drives: a window with a label and a banner, made
# only through the installed library's introspection data. It prints what
# happens as lines on standard output ("signal ad-received", "xid 1234",
# "banner X Y") and takes commands on standard input: "shot PATH",
# "stop", "resume", "close-screen", "quit".
import ctypes
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("GdkX11", "4.0")
gi.require_version("FlumoraAds", "1")
from gi.repository import FlumoraAds, GdkX11, GLib, GObject, Graphene, Gtk  # noqa: E402


def say(*words):
    print(*words, flush=True)


def pointer(obj):
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    return get(obj.__gpointer__, None)


def shot(window, path):
    # The window's content as the user sees it, written as PNG (through the
    # toolkit's C functions: render nodes have no Python binding here).
    gtk = ctypes.CDLL("libgtk-4.so.1")
    gtk.gtk_snapshot_to_node.restype = ctypes.c_void_p
    gtk.gtk_snapshot_to_node.argtypes = [ctypes.c_void_p]
    gtk.gsk_renderer_render_texture.restype = ctypes.c_void_p
    gtk.gsk_renderer_render_texture.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    gtk.gdk_texture_save_to_png.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    gtk.gsk_render_node_unref.argtypes = [ctypes.c_void_p]
    gtk.g_object_unref.argtypes = [ctypes.c_void_p]
    child = window.get_child()
    width, height = child.get_width(), child.get_height()
    paintable = Gtk.WidgetPaintable.new(child)
    snapshot = Gtk.Snapshot()
    paintable.snapshot(snapshot, width, height)
    node = gtk.gtk_snapshot_to_node(pointer(snapshot))
    if not node:
        # Nothing drawn yet: again once the window has drawn a frame.
        window.add_tick_callback(lambda *_: (shot(window, path), False)[1])
        return
    area = (ctypes.c_float * 4)(0, 0, width, height)
    texture = gtk.gsk_renderer_render_texture(pointer(window.get_renderer()), node, area)
    gtk.gsk_render_node_unref(node)
    ok = texture and gtk.gdk_texture_save_to_png(texture, path.encode())
    if texture:
        gtk.g_object_unref(texture)
    say("shot" if ok else "shot-failed", path)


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
    banner.placed = False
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
        if banner.placed:
            return False
        banner.placed = True
        ok, bounds = banner.compute_bounds(window)
        if ok:
            say("banner", int(bounds.get_x()), int(bounds.get_y()),
                int(bounds.get_width()), int(bounds.get_height()))
        return False

    window.connect("map", mapped)
    window.present()
    banner.connect("ad-received", placed)
    request = FlumoraAds.Request()
    request.set_location_description("Paris, France")
    banner.load(request)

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

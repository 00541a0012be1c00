#!/usr/bin/env python3
# A GTK application whose window shows a label and a banner.
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("FlumoraAds", "1")
from gi.repository import FlumoraAds, Gtk


def activate(app):
    FlumoraAds.init(None)
    window = Gtk.ApplicationWindow(application=app, default_width=360, default_height=480)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.append(Gtk.Label(label="Hello from the host", vexpand=True))
    banner = FlumoraAds.Banner()
    banner.connect("ad-received", lambda b: print(f"ad received (refresh every {b.props.refresh_interval:.0f} s)"))
    banner.connect("ad-failed", lambda b, error: print(f"no ad: {error.message}"))
    box.append(banner)
    window.set_child(box)
    window.present()
    banner.load(None)


app = Gtk.Application(application_id="org.example.BannerHostPy")
app.connect("activate", activate)
sys.exit(app.run(sys.argv))

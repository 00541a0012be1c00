#!/usr/bin/python3
"""Prints the accessible tree of a running application as a screen reader
sees it over AT-SPI: one line per object, tab-separated:

    depth  role  name  description  states(comma-separated)

Usage: a11y_tree.py APPLICATION [--wait SECONDS] [--focused]

With --focused only the object that has the keyboard focus is printed.
Waits up to --wait seconds (default 10) for the application to appear;
exits 2 when it does not. Run it with the system's Python, where the
AT-SPI bindings are installed.
"""

import sys
import time

import pyatspi

MAX_DEPTH = 60
MAX_NODES = 5000


def clean(text):
    return " ".join((text or "").split())


def states_of(obj):
    names = []
    for s in obj.getState().getStates():
        names.append(pyatspi.stateToString(s).replace(" ", "-"))
    return sorted(names)


def line(obj, depth):
    return "\t".join([str(depth), obj.getRoleName(), clean(obj.name),
                      clean(obj.description), ",".join(states_of(obj))])


def applications():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None:
                yield app
        except Exception:  # an application going away while we ask
            pass


def find_app(name, wait):
    deadline = time.monotonic() + wait
    while True:
        for app in applications():
            if app.name == name:
                return app
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.2)


def walk(obj, depth, out, focused_only):
    if depth > MAX_DEPTH or len(out) >= MAX_NODES:
        return
    try:
        if focused_only:
            if obj.getState().contains(pyatspi.STATE_FOCUSED):
                out.append(line(obj, depth))
        else:
            out.append(line(obj, depth))
        count = obj.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = obj.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            walk(child, depth + 1, out, focused_only)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 64
    name = argv[1]
    wait = 10.0
    if "--wait" in argv:
        wait = float(argv[argv.index("--wait") + 1])
    focused_only = "--focused" in argv
    app = find_app(name, wait)
    if app is None:
        print("no application named %r; there are: %s"
              % (name, ", ".join(repr(a.name) for a in applications())), file=sys.stderr)
        return 2
    out = []
    walk(app, 0, out, focused_only)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

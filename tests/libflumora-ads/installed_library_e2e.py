#!/usr/bin/python3
# The banner library as another application meets it: installed into a
# temporary prefix, its exports, the C and Python samples built and run
# against the installed files, and a Python host driven end to end against
# the ad network's stand-in (picture, signals, a press, minimising,
# stopping the refresh). Runs on a virtual X server.
#   installed_library_e2e.py BUILD_DIR SOURCE_DIR
import atexit
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

build, source = sys.argv[1], sys.argv[2]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


class Lines:
    """A child process whose output lines are read as they come."""

    def __init__(self, argv, env, stdin=None):
        self.proc = subprocess.Popen(argv, env=env, stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_for(self, start, timeout=90):
        """The first line from now on that starts with `start`, or None."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=end - time.monotonic())
            except queue.Empty:
                break
            if line is None:
                break
            self.seen.append(line)
            if line.startswith(start):
                return line
        return None

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


work = tempfile.mkdtemp(prefix="flumora-ads-e2e-")
prefix = os.path.join(work, "prefix")
subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
               stdout=subprocess.DEVNULL)

# What the prefix holds.
found = {}
for root, _, files in os.walk(prefix):
    for f in files:
        found[f] = os.path.join(root, f)
for name in ("libflumora-ads-1.so.0", "flumora-ads.h", "flumora-ads-version.h",
             "flumora-ads-1.pc", "FlumoraAds1Config.cmake", "FlumoraAds-1.gir",
             "FlumoraAds-1.typelib", "libflumora_page_process.so"):
    check(name in found, "installed " + name)
if shutil.which("vapigen"):
    check("flumora-ads-1.vapi" in found, "installed flumora-ads-1.vapi")
library = found["libflumora-ads-1.so.0"]
libdir = os.path.dirname(library)

# Only the C API leaves the library.
nm = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True,
                    text=True).stdout.split("\n")
names = [line.split()[-1].split("@")[0] for line in nm if line.strip()]
strangers = [n for n in names if not n.startswith("flumora_ads_") and n != "FLUMORA_ADS_1"]
check(len(names) > 10 and not strangers, "exports only flumora_ads_*: " + " ".join(strangers[:10]))

# The ad network's stand-in on ports of its own.
service = Lines([os.path.join(build, "bin", "flumora-ad-service"), "--port", "0", "--refresh", "4", "--state-dir", os.path.join(work, "stand-in")], os.environ)
listening = service.wait_for("listening", 30)
check(listening is not None, "stand-in listening")
script_origin = listening.split()[1]
control = script_origin + "/control/"


def log():
    return json.load(urllib.request.urlopen(control + "log"))


def count(path):
    return sum(1 for entry in log() if entry["path"] == path)


def wait_until(condition, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.2)
    return False


# The virtual display accepts clients (on a loaded machine it may take a while).
def display_open():
    try:
        return subprocess.run(
            ["/usr/bin/python3", "-c", "import gi, os, sys; gi.require_version('Gdk', '4.0'); "
             "from gi.repository import Gdk; "
             "sys.exit(0 if Gdk.Display.open(os.environ['DISPLAY']) else 1)"],
            stderr=subprocess.DEVNULL, timeout=20).returncode == 0
    except subprocess.TimeoutExpired:
        return False


check(wait_until(display_open), "the display accepts clients")

env = dict(os.environ)
env.update({
    "LD_LIBRARY_PATH": libdir,
    "GI_TYPELIB_PATH": os.path.dirname(found["FlumoraAds-1.typelib"]),
    "PKG_CONFIG_PATH": os.path.dirname(found["flumora-ads-1.pc"]),
    "HOME": os.path.join(work, "home"),
    "XDG_CONFIG_HOME": os.path.join(work, "config"),
    "XDG_CACHE_HOME": os.path.join(work, "cache"),
    "XDG_DATA_HOME": os.path.join(work, "data"),
    "FLUMORA_ADS_SCRIPT_HOST": script_origin.split("//")[1],
    "FLUMORA_ADS_AD_SERVER_HOST": script_origin.split("//")[1],
})


children = [service]
atexit.register(lambda: [child.stop() for child in children])


def sample_shows_an_ad(name, argv):
    before = count("/track/impression")
    host = Lines(argv, env)
    children.append(host)
    got = host.wait_for("ad received", 90)
    check(got is not None, name + " shows an ad: " + " | ".join(host.seen[-5:]))
    check(wait_until(lambda: count("/track/impression") > before),
          name + ": the impression ping reached the stand-in")
    host.stop()


# The C sample, built through pkg-config against the installed files.
flags = subprocess.run(["pkg-config", "--cflags", "--libs", "flumora-ads-1"], env=env, check=True,
                       capture_output=True, text=True).stdout.split()
sample = os.path.join(work, "banner-host")
subprocess.run(["cc", os.path.join(source, "examples", "banner-host.c"), "-o", sample] + flags,
               check=True, env=env)
sample_shows_an_ad("C sample", [sample])
sample_shows_an_ad("Python sample", ["/usr/bin/python3", os.path.join(source, "examples",
                                                                       "banner-host.py")])

# The probe host: a picture, signals in order, a press, minimising, stopping.
probe = Lines(["/usr/bin/python3", os.path.join(source, "tests", "libflumora-ads", "probe_host.py")],
              env, stdin=subprocess.PIPE)
children.append(probe)
check(probe.wait_for("signal ad-received") is not None, "probe: ad-received")
check(probe.wait_for("signal impression", 10) is not None, "probe: impression after ad-received")
xid = next((line.split()[1] for line in probe.seen if line.startswith("xid")), None) or \
    (probe.wait_for("xid", 10) or " ").split()[1]
place = next((line for line in probe.seen if line.startswith("banner")), None) or \
    probe.wait_for("banner", 10)
bx, by, bw, bh = (int(v) for v in place.split()[1:])
check((bw, bh) == (320, 50), "probe: the banner is 320x50 (%dx%d)" % (bw, bh))

picture = os.path.join(os.environ.get("FLUMORA_SCREENSHOT_DIR", work), "libflumora-ads-host.png")
os.makedirs(os.path.dirname(picture), exist_ok=True)
probe.send("shot " + picture)
shot = probe.wait_for("shot", 20)
check(shot == "shot " + picture, "probe: picture taken: %s" % shot)
pixbuf = GdkPixbuf.Pixbuf.new_from_file(picture)
strip = pixbuf.new_subpixbuf(bx, by, bw, bh).get_pixels()
above = pixbuf.new_subpixbuf(bx, max(0, by - bh), bw, min(bh, by)).get_pixels()
check(len(set(strip[i:i + 3] for i in range(0, len(strip) - 3, 3))) > 8 and strip != above,
      "probe: the picture shows an ad in the strip (%s)" % picture)

# A press on the ad opens its screen over the host's window; closing it
# brings the host back.
clicked = None
for _ in range(20):
    subprocess.run(["xdotool", "mousemove", "--window", xid, str(bx + bw // 2), str(by + bh // 2),
                    "click", "1"], env=env)
    clicked = probe.wait_for("signal click", 2)
    if clicked:
        break
check(clicked is not None, "probe: a press is a click")
check(probe.wait_for("signal will-present-screen", 10) is not None, "probe: will-present-screen")
time.sleep(0)  # the screen window shows in the same pass
probe.send("close-screen")
modal = probe.wait_for("screen-modal", 10)
check(modal == "screen-modal True", "probe: the ad screen is a modal window over the host's")
check(probe.wait_for("signal did-dismiss-screen", 20) is not None, "probe: did-dismiss-screen")
order = [line.split()[1] for line in probe.seen if line.startswith("signal")]
firsts = [order.index(n) for n in ("ad-received", "impression", "click", "will-present-screen",
                                   "did-dismiss-screen")]
check(firsts == sorted(firsts), "probe: signals in order: " + " ".join(order))

# Minimised, the banner asks for nothing; shown again, it refreshes.
requests = lambda: count("/ads/ad")  # noqa: E731
subprocess.run(["xdotool", "windowunmap", "--sync", xid], env=env)
held = requests()
time.sleep(3 * 4)  # three refresh intervals of the stand-in
check(requests() == held, "probe: no ad request while minimised (%d -> %d)" % (held, requests()))
subprocess.run(["xdotool", "windowmap", "--sync", xid], env=env)
check(wait_until(lambda: requests() > held, 30), "probe: shown again, the banner refreshes")

# Stopped, the banner asks for nothing; resumed, it refreshes.
probe.send("stop")
check(probe.wait_for("stopped", 10) is not None, "probe: stopped")
wait_until(lambda: False, 1)
held = requests()
time.sleep(3 * 4)
check(requests() == held, "probe: no ad request after stop_refresh (%d -> %d)" % (held, requests()))
probe.send("resume")
check(wait_until(lambda: requests() > held, 30), "probe: resumed, the banner refreshes")
probe.send("quit")
probe.stop()


def ad_queries(since):
    return [entry["query"] for entry in log()[since:] if entry["path"] == "/ads/ad"]


# What the requests carry: with tracking allowed the device identifier and
# the location go out (the stand-in's log has them); under limit-tracking
# neither does, and the privacy choices are passed on.
plain = ad_queries(0)
check(any("isu=" in q for q in plain) and any("uloc=" in q for q in plain),
      "plain requests carry the identifier and the location")
since = len(log())
private = Lines(["/usr/bin/python3", os.path.join(source, "tests", "libflumora-ads", "probe_host.py"),
                 "limit-tracking=true", "gdpr-applies=true", "consent-string=CPXxRfAPXxRfAAfKABENB"],
                env, stdin=subprocess.PIPE)
children.append(private)
check(private.wait_for("signal ad-received") is not None, "limit-tracking: an ad")
private.send("quit")
private.stop()
limited = ad_queries(since)
check(limited and not any("isu=" in q or "uloc=" in q for q in limited),
      "limit-tracking: no identifier and no location leave: " + " ".join(limited))
check(limited and all("limit_ad_tracking=1" in q and "gdpr=1" in q and
                      "gdpr_consent=CPXxRfAPXxRfAAfKABENB" in q for q in limited),
      "limit-tracking: the privacy choices reach the ad server")
service.stop()

print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)

#!/usr/bin/python3
"""Runs the application's soak on a virtual X server and measures it.

    soak.py --minutes M --click-every C --report-dir DIR --caches DIR -- PROGRAM [ARGS]

PROGRAM walks its screens in a loop for M minutes (--soak) and prints its
live counts (--debug-counters); every C minutes it asks for a click on the
menu's banner, which this script gives through the X server, as a person's
pointer would. Every minute it records the summed memory (PSS) of the program
and the processes under it (the web engine's), their open file descriptors,
the files in the caches folder and the program's latest counts; it records
the same at the start of every round, when the program is back on its menu.
The goals compare those round starts (like with like: a sample taken at a
random moment depends on which screen happens to be loading): after the
first five minutes memory grows by less than 5% and nothing else rises above
what the first five minutes saw. At the end it prints the table and the
goals, each passed or failed, saves both with the program's log under DIR,
and exits 0 only when every goal is met.

The services the program talks to are started by scripts/run.sh soak.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

BASELINE_MINUTE = 5
MEMORY_GROWTH_LIMIT = 0.05
COUNTERS_EVERY = 10  # seconds
COUNT_NAMES = ("banners", "web-views", "timers", "connections")
# A GLib, GTK or web engine message at one of these levels.
ALARM = re.compile(r"-(CRITICAL|WARNING) \*\*|^\*\* \(.*\): (CRITICAL|WARNING) \*\*")


def process_tree(root):
    """The pid and every descendant of it, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command may hold blanks and parentheses: the fields follow the last ")".
        parent = int(stat[stat.rfind(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def fd_count(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def file_count(folder):
    total = 0
    for _, _, files in os.walk(folder):
        total += len(files)
    return total


def parse_counts(text):
    counts = {}
    for name, value in re.findall(r"([a-z-]+)=(-?\d+)", text):
        counts[name] = int(value)
    return counts


def measure(pid, caches):
    tree = process_tree(pid)
    return {
        "pss": sum(pss_kib(p) for p in tree) / 1024,
        "app_pss": pss_kib(pid) / 1024,
        "procs": len(tree),
        "fds": sum(fd_count(p) for p in tree),
        "app_fds": fd_count(pid),
        "cached": file_count(caches),
    }


class Watch:
    """Reads the program's standard output, answers its click requests."""

    def __init__(self, program, log, display, caches):
        self.program = program
        self.log = log
        self.display = display
        self.caches = caches
        self.lock = threading.Lock()
        self.counts = {}
        self.rounds = []  # measures at the start of each round, on the menu
        self.clicks = []  # what each click opened
        self.unloaded_rounds = 0
        self.end_line = ""
        self.started = time.monotonic()

    def minute(self):
        return (time.monotonic() - self.started) / 60

    def run(self):
        for raw in self.program.stdout:
            line = raw.decode(errors="replace").rstrip("\n")
            self.log.write(line + "\n")
            self.log.flush()
            with self.lock:
                self.take(line)

    def take(self, line):
        if line.startswith("counters: "):
            self.counts = parse_counts(line)
        elif m := re.match(r"soak: round (\d+) on the menu: (.*)", line):
            self.rounds.append({"minute": self.minute(), "round": int(m.group(1)),
                                **measure(self.program.pid, self.caches),
                                **parse_counts(m.group(2))})
        elif re.match(r"soak: round \d+: .*did not load", line):
            self.unloaded_rounds += 1
        elif m := re.match(r"soak: click the banner at (-?\d+) (-?\d+)", line):
            self.click(int(m.group(1)), int(m.group(2)))
        elif line.startswith("soak: the click ") or line.startswith("soak: no click"):
            self.clicks.append(line[len("soak: "):])
        elif line.startswith("soak: end "):
            self.end_line = line

    def click(self, x, y):
        env = dict(os.environ, DISPLAY=self.display)
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(self.program.pid)], env=env, capture_output=True, text=True)
        windows = found.stdout.split()
        if not windows:
            self.log.write("soak.py: no window of the program to click\n")
            return
        subprocess.run(["xdotool", "mousemove", "--window", windows[-1], str(x), str(y),
                        "click", "1"], env=env)


def start_display():
    """A virtual X server of our own; its process and display name."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp"], pass_fds=[write],
                              stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        server.kill()
        sys.exit("soak.py: the virtual X server did not start")
    return server, ":" + number.decode().strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--minutes", type=float, default=20)
    parser.add_argument("--click-every", type=float, default=3, help="minutes")
    parser.add_argument("--report-dir", required=True)
    parser.add_argument("--caches", required=True)
    parser.add_argument("program", nargs="+")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            sys.exit(f"soak.py: {tool} is missing (scripts/install-deps.sh installs it)")

    folder = os.path.join(args.report_dir, time.strftime("%Y%m%d-%H%M%S"))
    os.makedirs(folder, exist_ok=True)
    log = open(os.path.join(folder, "flumora.log"), "w")
    server, display = start_display()
    env = dict(os.environ, DISPLAY=display, GDK_BACKEND="x11", GSK_RENDERER="cairo")
    env.pop("WAYLAND_DISPLAY", None)
    seconds = int(args.minutes * 60)
    command = args.program + ["--soak", str(seconds), "--click-every",
                              str(int(args.click_every * 60)), "--debug-counters",
                              str(COUNTERS_EVERY)]
    print(f"soak: {args.minutes:g} minutes on display {display}; log {folder}/flumora.log",
          flush=True)
    program = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=log)
    watch = Watch(program, log, display, args.caches)
    reader = threading.Thread(target=watch.run, daemon=True)
    reader.start()

    header = (f"{'min':>4} {'PSS MiB':>8} {'app MiB':>7} {'procs':>5} {'fds':>4} {'app fds':>7} "
              f"{'cached':>6} " + " ".join(f"{n:>11}" for n in COUNT_NAMES))

    def row_text(r):
        return (f"{r['minute']:>4} {r['pss']:>8.1f} {r['app_pss']:>7.1f} {r['procs']:>5} "
                f"{r['fds']:>4} {r['app_fds']:>7} {r['cached']:>6} "
                + " ".join(f"{r[n]:>11}" for n in COUNT_NAMES))
    print(header, flush=True)
    rows = []
    minute = 0
    deadline = time.monotonic() + seconds + 180
    next_sample = time.monotonic() + 60
    while program.poll() is None and time.monotonic() < deadline:
        time.sleep(min(1.0, max(0.0, next_sample - time.monotonic())))
        if time.monotonic() < next_sample or program.poll() is not None:
            continue
        next_sample += 60
        minute += 1
        with watch.lock:
            counts = dict(watch.counts)
        row = {"minute": minute, **measure(program.pid, args.caches),
               **{n: counts.get(n, -1) for n in COUNT_NAMES}}
        rows.append(row)
        print(row_text(row), flush=True)

    late_end = program.poll() is None
    if late_end:
        program.kill()
    status = program.wait()
    reader.join(timeout=10)
    server.terminate()
    server.wait()
    log.close()
    if late_end:
        status_text = "did not end in time: killed"
    elif status >= 0:
        status_text = f"exit status {status}"
    else:
        status_text = f"ended by signal {signal.Signals(-status).name}"

    with open(os.path.join(folder, "flumora.log"), errors="replace") as f:
        alarms = [line.rstrip() for line in f if ALARM.search(line)]

    goals = []

    def goal(ok, text):
        goals.append((ok, text))

    # The first five minutes warm up (caches, the engine's processes); a
    # short run takes its first half instead.
    rounds = watch.rounds
    base_minute = BASELINE_MINUTE if args.minutes > 2 * BASELINE_MINUTE else args.minutes / 2
    early = [r for r in rounds if r["minute"] < base_minute]
    late = [r for r in rounds if r["minute"] >= base_minute]
    if early and late:
        first, last = late[0]["pss"], late[-1]["pss"]
        growth = (last - first) / first
        goal(growth < MEMORY_GROWTH_LIMIT,
             f"memory on the menu: {first:.1f} MiB at round {late[0]['round']} (minute "
             f"{late[0]['minute']:.1f}), {last:.1f} MiB at round {late[-1]['round']} "
             f"({growth * 100:+.1f}%, limit +{MEMORY_GROWTH_LIMIT * 100:.0f}%); "
             f"rounds after minute {base_minute:g}: "
             f"{min(r['pss'] for r in late):.1f}..{max(r['pss'] for r in late):.1f} MiB")
        for key, name in (("fds", "open file descriptors (program and engine)"),
                          ("app_fds", "open file descriptors (program)"),
                          ("cached", "files in the caches folder"),
                          ("procs", "processes"),
                          *((n, n) for n in COUNT_NAMES)):
            a = [r.get(key, 0) for r in early]
            b = [r.get(key, 0) for r in late]
            goal(max(b) <= max(a), f"{name} on the menu: rounds before minute {base_minute:g} "
                 f"{min(a)}..{max(a)}, after {min(b)}..{max(b)}")
    else:
        goal(False, f"too few rounds to compare: {len(early)} before minute {base_minute:g}, "
             f"{len(late)} after")
    goal(not late_end and status in (0, 1), f"no crash: {status_text}")
    goal(not alarms, f"critical or warning messages in the log: {len(alarms)}")
    goal("shows an ad" in watch.end_line and status == 0,
         f"at the end: {watch.end_line[len('soak: '):] or 'no end line'}")
    opened = sum(1 for c in watch.clicks if "opened an ad screen" in c)
    goal(bool(watch.clicks) and opened == len(watch.clicks),
         f"banner clicks: {opened} of {len(watch.clicks)} opened an ad screen")

    summary = [f"rounds: {len(rounds)}, rounds with a page not loaded in time: "
               f"{watch.unloaded_rounds}"]
    if rows:
        summary.append(f"every minute: memory {min(r['pss'] for r in rows):.1f}.."
                       f"{max(r['pss'] for r in rows):.1f} MiB, file descriptors "
                       f"{min(r['fds'] for r in rows)}..{max(r['fds'] for r in rows)}, "
                       f"cached files {min(r['cached'] for r in rows)}.."
                       f"{max(r['cached'] for r in rows)}")
    summary.append(f"{'round':>5} {'min':>5} {'PSS MiB':>8} {'app MiB':>7} {'procs':>5} {'fds':>4} "
                   f"{'app fds':>7} {'cached':>6} " + " ".join(f"{n:>11}" for n in COUNT_NAMES))
    for r in rounds:
        summary.append(f"{r['round']:>5} {r['minute']:>5.1f} {r['pss']:>8.1f} {r['app_pss']:>7.1f} "
                       f"{r['procs']:>5} "
                       f"{r['fds']:>4} {r['app_fds']:>7} {r['cached']:>6} "
                       + " ".join(f"{r.get(n, -1):>11}" for n in COUNT_NAMES))
    summary += [f"{'PASS' if ok else 'FAIL'}  {text}" for ok, text in goals]
    summary += [f"      {a}" for a in alarms[:10]]
    print("\n".join(summary), flush=True)
    with open(os.path.join(folder, "report.txt"), "w") as f:
        f.write(header + "\n")
        for r in rows:
            f.write(row_text(r) + "\n")
        f.write("\n".join(summary) + "\n")
    print(f"soak: report in {folder}/report.txt")
    return 0 if all(ok for ok, _ in goals) else 1


if __name__ == "__main__":
    sys.exit(main())

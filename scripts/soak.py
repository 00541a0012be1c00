#!/usr/bin/python3
"""Runs the application's soak on a virtual X server and measures it.

    soak.py --minutes M --click-every C --report-dir DIR --caches DIR -- PROGRAM [ARGS]

PROGRAM walks its screens in a loop for M minutes (--soak) and prints its
live counts (--debug-counters); every C minutes it asks for a click on the
menu's banner, which this script gives through the X server, as a person's
pointer would. Every minute it records the memory of the program and the
processes under it (the web engine's), their open file descriptors, the
files in the caches folder and the program's latest counts, for the table.
The goals are checked on what it records at the start of every round: the
program is then back on its menu and holds still a few seconds, of which a
few readings are taken and the smallest kept (a sample taken at a random
moment depends on which screen happens to be loading, and one taken while a
page process starts or ends counts its launcher's descriptors). Memory is
the processes' own (anonymous and shared memory): their PSS also counts a
share of every library page, and that share moves with whatever else on the
machine maps the same libraries. After the first five minutes, among the
rounds with the usual number of processes, the line fitted through each
memory and descriptor figure must rise by less than its limit, and the
other counts must stay within what the first five minutes saw. At the end it
prints the table, the rounds and the goals, each passed or failed, saves them
with the program's log and each round's details (rounds.jsonl: every
process's memory, the program's descriptors by kind) under DIR, and exits 0
only when every goal is met.

The services the program talks to are started by scripts/run.sh soak.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

BASELINE_MINUTE = 5
# Over the rounds after the warm-up, the fitted line of each figure may rise
# by no more than this from the first of them to the last.
MEMORY_RISE_LIMIT = 0.05  # of the figure's median
DESCRIPTOR_RISE_LIMIT = 3
READINGS = 3
READING_GAP = 0.8  # seconds; the program holds still for 3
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


def memory_kib(pid):
    """(PSS, own memory) of a process in KiB. PSS shares each library page
    among every process of the machine that maps it, so it moves with what
    else runs (another WebKit program maps the same libraries); own memory
    counts what a leak takes, the process's anonymous and shared memory (the
    latter shared with our other processes only) and its swapped share."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[1].isdigit():
                    fields[parts[0].rstrip(":")] = int(parts[1])
    except OSError:
        pass
    own = fields.get("Pss_Anon", 0) + fields.get("Pss_Shmem", 0) + fields.get("SwapPss", 0)
    return fields.get("Pss", 0), own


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


def proc_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def fd_kinds(pid):
    """The program's open descriptors by what they are: a socket, a pipe, an
    eventfd, a memfd of a given name, a file (its path)."""
    kinds = {}
    try:
        names = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return kinds
    for fd in names:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        kind = re.sub(r"\[\d+\]$", "", target)  # socket:[1234] -> socket:
        kind = re.sub(r" \(deleted\)$", "", kind)
        kinds[kind] = kinds.get(kind, 0) + 1
    return kinds


def measure(pid, caches, detail=False):
    tree = process_tree(pid)
    memory = {p: memory_kib(p) for p in tree}
    extra = {}
    if detail:
        extra = {"each": sorted(((proc_name(p), round(memory[p][1] / 1024, 1),
                                  round(memory[p][0] / 1024, 1)) for p in tree),
                                key=lambda e: -e[1]),
                 "app_fd_kinds": fd_kinds(pid)}
    return {**extra,
            "pss": sum(m[0] for m in memory.values()) / 1024,
            "own": sum(m[1] for m in memory.values()) / 1024,
            "app_own": memory[pid][1] / 1024,
            "procs": len(tree),
            "fds": sum(fd_count(p) for p in tree),
            "app_fds": fd_count(pid),
            "cached": file_count(caches)}


def steady(pid, caches):
    """The round's figures: the program holds still on its menu for a few
    seconds after saying so, and of a few readings the smallest of each figure
    is kept, so that a page process still starting or ending at the first
    reading (its launcher's descriptors, its memory) does not count."""
    readings = []
    for i in range(READINGS):
        if i:
            time.sleep(READING_GAP)
        readings.append(measure(pid, caches, detail=(i == READINGS - 1)))
    best = dict(readings[-1])
    for key in ("pss", "own", "app_own", "procs", "fds", "app_fds", "cached"):
        best[key] = min(r[key] for r in readings)
    return best


def trend(points):
    """Least-squares slope of (x, y) points; 0 for fewer than two."""
    if len(points) < 2:
        return 0.0
    mx = sum(x for x, _ in points) / len(points)
    my = sum(y for _, y in points) / len(points)
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else 0.0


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
                                **steady(self.program.pid, self.caches),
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

    columns = (f"{'PSS MiB':>8} {'own MiB':>8} {'app own':>7} {'procs':>5} {'fds':>4} "
               f"{'app fds':>7} {'cached':>6} " + " ".join(f"{n:>11}" for n in COUNT_NAMES))
    header = f"{'min':>4} " + columns

    def figures(r):
        return (f"{r['pss']:>8.1f} {r['own']:>8.1f} {r['app_own']:>7.1f} {r['procs']:>5} "
                f"{r['fds']:>4} {r['app_fds']:>7} {r['cached']:>6} "
                + " ".join(f"{r.get(n, -1):>11}" for n in COUNT_NAMES))

    def row_text(r):
        return f"{r['minute']:>4} " + figures(r)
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
    # short run takes its first half instead. The rounds after it are
    # compared like with like: the same point of the walk (the start of a
    # round, the menu held still) and the same number of processes (the
    # number most of them had); a figure passes when the line fitted through
    # them rises by less than its limit from the first of them to the last,
    # whatever single rounds do.
    rounds = watch.rounds
    base_minute = BASELINE_MINUTE if args.minutes > 2 * BASELINE_MINUTE else args.minutes / 2
    early = [r for r in rounds if r["minute"] < base_minute]
    late = [r for r in rounds if r["minute"] >= base_minute]
    procs = max(set(r["procs"] for r in late), key=lambda n: sum(r["procs"] == n for r in late),
                default=0)
    alike = [r for r in late if r["procs"] == procs]
    if len(alike) >= 3:
        span = alike[-1]["minute"] - alike[0]["minute"]
        where = (f"{len(alike)} of the {len(late)} rounds after minute {base_minute:g} "
                 f"(those with {procs} processes), minutes {alike[0]['minute']:.1f} to "
                 f"{alike[-1]['minute']:.1f}")
        for key, name in (("own", "own memory, program and engine"),
                          ("app_own", "own memory, program")):
            values = sorted(r[key] for r in alike)
            median = values[len(values) // 2]
            rise = trend([(r["minute"], r[key]) for r in alike]) * span
            goal(rise < MEMORY_RISE_LIMIT * median,
                 f"{name}: fitted rise {rise:+.1f} MiB over {where} (limit "
                 f"{MEMORY_RISE_LIMIT * 100:.0f}% of the median {median:.1f} MiB); rounds "
                 f"{values[0]:.1f}..{values[-1]:.1f} MiB")
        for key, name in (("fds", "open file descriptors (program and engine)"),
                          ("app_fds", "open file descriptors (program)")):
            values = [r[key] for r in alike]
            rise = trend([(r["minute"], r[key]) for r in alike]) * span
            goal(rise < DESCRIPTOR_RISE_LIMIT,
                 f"{name}: fitted rise {rise:+.1f} over {where} (limit "
                 f"{DESCRIPTOR_RISE_LIMIT}); rounds {min(values)}..{max(values)}")
        # Counts that only ever take a few values: none above what the
        # warm-up saw.
        for key, name in (("cached", "files in the caches folder"), ("procs", "processes"),
                          *((n, n) for n in COUNT_NAMES)):
            a = [r.get(key, 0) for r in early] or [r.get(key, 0) for r in alike[:1]]
            b = [r.get(key, 0) for r in late]
            goal(max(b) <= max(a), f"{name} at the start of a round: before minute "
                 f"{base_minute:g} {min(a)}..{max(a)}, after {min(b)}..{max(b)}")
    else:
        goal(False, f"too few rounds to compare: {len(alike)} alike after minute "
             f"{base_minute:g} ({len(late)} in all), at least 3 needed")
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
        summary.append(f"every minute: PSS {min(r['pss'] for r in rows):.1f}.."
                       f"{max(r['pss'] for r in rows):.1f} MiB, own memory "
                       f"{min(r['own'] for r in rows):.1f}..{max(r['own'] for r in rows):.1f} "
                       f"MiB, file descriptors {min(r['fds'] for r in rows)}.."
                       f"{max(r['fds'] for r in rows)}, cached files "
                       f"{min(r['cached'] for r in rows)}..{max(r['cached'] for r in rows)}")
    summary.append(f"{'round':>5} {'min':>5} " + columns)
    for r in rounds:
        summary.append(f"{r['round']:>5} {r['minute']:>5.1f} " + figures(r))
    summary += [f"{'PASS' if ok else 'FAIL'}  {text}" for ok, text in goals]
    summary += [f"      {a}" for a in alarms[:10]]
    print("\n".join(summary), flush=True)
    with open(os.path.join(folder, "report.txt"), "w") as f:
        f.write(header + "\n")
        for r in rows:
            f.write(row_text(r) + "\n")
        f.write("\n".join(summary) + "\n")
    with open(os.path.join(folder, "rounds.jsonl"), "w") as f:
        for r in rounds:
            f.write(json.dumps(r) + "\n")
    print(f"soak: report in {folder}/report.txt")
    return 0 if all(ok for ok, _ in goals) else 1


if __name__ == "__main__":
    sys.exit(main())

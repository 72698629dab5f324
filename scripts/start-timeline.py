#!/usr/bin/python3
"""One start of the program, as a timeline: what reached the screen, and when the page got there.

Runs the test build of a build directory under its own Xvfb with openbox and a session bus
(bench-start.py's set-up) and prints, in ms after the exec:

- every batch of damage inside the program's window, with the number of distinct colours in a
  sample of its pixels (1: blank; the first frame with many is the first content, the last
  one the settled look), read back from the X server as bench-start.py does;
- the panel document's own timing marks (navigation, DOMContentLoaded, load, first paint and
  any performance.mark() in the build), read through the automation socket afterwards.

With --profile DIR the same profile is used for every start (the second start then shows what
a returning user sees: stored settings, stored backdrop images); without it each start has a
fresh one. Several builds are started in turn, round after round.

    scripts/start-timeline.py BUILD_DIR [BUILD_DIR …] [--rounds N] [--seconds S] [--display N]
                              [--profile DIR]

A diagnostic for finding where a start spends its time (pair it with `perf record -a -g -k
CLOCK_MONOTONIC`: its timestamps are on the same clock), not a benchmark: for figures use
bench-start.py.
"""
from __future__ import annotations

import argparse
import importlib.util
import json
import select
import shutil
import socket
import subprocess
import tempfile
import time
from pathlib import Path

from Xlib import X
from Xlib.error import XError

HERE = Path(__file__).resolve().parent
_spec = importlib.util.spec_from_file_location("bench_start", HERE / "bench-start.py")
bs = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(bs)

MARKS = """
const t = performance.timing, o = {};
for (const k of ['navigationStart', 'domInteractive', 'domContentLoadedEventStart', 'loadEventStart'])
  if (t[k]) o[k] = t[k];
o.entries = performance.getEntries().filter((e) => e.entryType === 'mark' || e.entryType === 'paint')
  .map((e) => [e.name, performance.timeOrigin + e.startTime]);
return JSON.stringify(o);
"""


def one_start(screen, build: Path, seconds: float, profile: Path | None) -> None:
    root = profile or Path(tempfile.mkdtemp(prefix="listorik-timeline-"))
    root.mkdir(parents=True, exist_ok=True)
    env = bs.fresh_profile(root, screen.name, screen.bus)
    sock = root / "automation.sock"
    sock.unlink(missing_ok=True)
    env["LISTORIK_AUTOMATION_SOCKET"] = str(sock)
    screen.reset()
    t0 = int(time.monotonic() * 1000) & 0xFFFFFFFF
    wall0 = time.time() * 1000
    proc = subprocess.Popen([str(build / "listorik-automation")], env=env, cwd=root / "home",
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    lines: list[tuple[float, str]] = []
    win = None
    d = screen.d
    end = time.monotonic() + seconds
    try:
        while time.monotonic() < end:
            if not d.pending_events():
                select.select([d.fileno()], [], [], 0.02)
            damage = []
            while d.pending_events():
                ev = d.next_event()
                if ev.type == screen.damage_code:
                    damage.append(ev)
            if win is None:
                win = screen._client(set(bs.C.process_tree(proc.pid)))
                if win is not None:
                    lines.append((int(time.monotonic() * 1000) - t0, "window listed"))
                continue
            if not damage:
                continue
            try:
                geo = win.get_geometry()
                image = win.get_image(0, 0, geo.width, geo.height, X.ZPixmap, 0xFFFFFFFF)
            except XError:
                continue
            colours = len(set(memoryview(image.data).cast("I")[::7]))
            at = (max(e.timestamp for e in damage) + screen.clock_offset - t0) & 0xFFFFFFFF
            lines.append((at, f"frame, {colours} colours"))
        try:
            s = socket.socket(socket.AF_UNIX)
            s.connect(str(sock))
            f = s.makefile("rw")
            f.write(json.dumps({"verb": "eval", "label": "main", "script": MARKS}) + "\n")
            f.flush()
            marks = json.loads(json.loads(f.readline())["ok"])
            for name, at in [(k, v) for k, v in marks.items() if k != "entries"] + marks["entries"]:
                lines.append((at - wall0, name))
        except (OSError, KeyError, ValueError) as e:
            lines.append((0, f"(no timing marks: {e})"))
    finally:
        bs.stop_tree(proc, bs.C.process_tree(proc.pid))
        if profile is None:
            shutil.rmtree(root, ignore_errors=True)
    print(f"--- {build}")
    for at, what in sorted(lines):
        print(f"  {at:7.0f} ms  {what}")


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("builds", nargs="+", type=Path)
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--seconds", type=float, default=3.0, help="how long to watch the screen")
    ap.add_argument("--display", type=int, default=71)
    ap.add_argument("--profile", type=Path, help="one profile for every start (else a fresh one each)")
    args = ap.parse_args()
    screen = bs.Screen(args.display)
    try:
        for _ in range(args.rounds):
            for build in args.builds:
                one_start(screen, build.resolve(), args.seconds, args.profile)
    finally:
        screen.close()


if __name__ == "__main__":
    main()

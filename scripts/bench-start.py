#!/usr/bin/python3
"""Start-up time and memory of the program beside what WebKitGTK alone costs.

Programs: Листорик (the panel, `listorik` of a build), the floor (`listorik-floor`: one window,
one web view painting in software, a one-line page from a custom scheme), the same floor with
WebKit's DMA-BUF renderer turned off as the program itself turns it off when it paints in
software, and for comparison gnote and xpad. Each program runs under its own Xvfb with openbox and a session bus, every run
with a fresh profile (empty XDG folders and HOME); the programs take turns within each round.

Start: exec → first content frame, read from the X server for every program alike: the damage
reports of the screen (XDamage on the root window) are collected from the exec on; after each
batch that touches the program's window (found by _NET_WM_PID) its pixels are read back, and the
first frame whose pixels hold text (at least a few distinct colours, where a blank window or a
blank web view is one colour) counts. Its time is the X server's timestamp of the last damage
report that the read-back includes, the server's clock being the same monotonic clock.

The look: the floor showing the program's own panel, and with --widgets its widgets, as pages
saved from the program's windows (the test build, a fresh profile) with their scripts taken out:
the same document, styles, fonts and images, none of the program's script. What the program
costs beyond the look is what its script and the host do.

Memory: PSS and USS (private clean + dirty) from /proc/<pid>/smaps_rollup summed over the
program's process tree (WebKit's web and network processes included), after a few idle
seconds. Widgets: the test build of each build, N notes put on the desktop; per-widget cost is
(panel + N widgets − panel alone) / N in the same process.

    scripts/bench-start.py [--build DIR | --ab DIR_A DIR_B [DIR_C …]] [--rounds N] [--widgets N]
                           [--displays 41,42,43,44] [--no-peers] [--no-look] [--floor PATH]

Prints Markdown tables for docs/performance.md. Benchmark, not a test: figures vary with the
machine's load, which is printed with every round.
"""
from __future__ import annotations

import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from Xlib import X, Xatom
from Xlib import display as xdisplay
from Xlib import error as xerror
from Xlib.ext import damage

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "app"))
import conftest as C  # noqa: E402  (the application tests' helpers)
# Distinct colours (in a sample of the window's pixels) that make a frame one with content: a
# blank window or web view is one colour, a line of antialiased text gives dozens.
CONTENT_COLOURS = 8
SETTLE_S = 5.0


# ---- processes -------------------------------------------------------------------------------

def memory_kib(pid: int) -> tuple[int, int]:
    """(PSS, USS) in KiB over the process tree."""
    pss = uss = 0
    for p in C.process_tree(pid):
        try:
            text = Path(f"/proc/{p}/smaps_rollup").read_text()
        except OSError:
            continue
        for line in text.splitlines():
            key, _, rest = line.partition(":")
            if key == "Pss":
                pss += int(rest.split()[0])
            elif key in ("Private_Clean", "Private_Dirty", "Private_Hugetlb"):
                uss += int(rest.split()[0])
    return pss, uss


def alive(pid: int) -> bool:
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


def stop_tree(proc: subprocess.Popen, pids: list[int]) -> None:
    """Ends the program the way a session does (SIGTERM), then makes sure nothing is left."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
    for p in [proc.pid, *pids]:
        try:
            os.killpg(p, signal.SIGKILL)
        except OSError:
            pass
        try:
            os.kill(p, signal.SIGKILL)
        except OSError:
            pass
    proc.wait()
    deadline = time.monotonic() + 10
    while any(alive(p) for p in pids) and time.monotonic() < deadline:
        time.sleep(0.05)


def fresh_profile(root: Path, display: str, bus: str) -> dict[str, str]:
    for d in ("config", "data", "cache", "home"):
        (root / d).mkdir(parents=True, exist_ok=True)
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display, "DBUS_SESSION_BUS_ADDRESS": bus,
            "NO_AT_BRIDGE": "1", "HOME": str(root / "home"), "XDG_CONFIG_HOME": str(root / "config"),
            "XDG_DATA_HOME": str(root / "data"), "XDG_CACHE_HOME": str(root / "cache"),
            "XDG_RUNTIME_DIR": str(root), "LANG": "C.UTF-8", "GSETTINGS_BACKEND": "memory"}


# ---- one X server per program ----------------------------------------------------------------

class Screen:
    def __init__(self, number: int):
        self.number = number
        self.name = f":{number}"
        if Path(f"/tmp/.X11-unix/X{number}").exists():
            raise SystemExit(f"display {self.name} is in use")
        self.xvfb = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not Path(f"/tmp/.X11-unix/X{number}").exists():
            if time.monotonic() > deadline or self.xvfb.poll() is not None:
                raise SystemExit(f"Xvfb {self.name} did not start")
            time.sleep(0.05)
        self.bus_proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.bus = self.bus_proc.stdout.readline().strip()
        self.wm = subprocess.Popen(["openbox"], env={**os.environ, "DISPLAY": self.name,
                                                     "DBUS_SESSION_BUS_ADDRESS": self.bus},
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.d = xdisplay.Display(self.name)
        self.root = self.d.screen().root
        damage.query_version(self.d)
        self.damage_code = self.d.extension_event.DamageNotify
        self.client_list = self.d.intern_atom("_NET_CLIENT_LIST")
        self.wm_pid = self.d.intern_atom("_NET_WM_PID")
        wait_for(lambda: self.root.get_full_property(self.d.intern_atom("_NET_SUPPORTING_WM_CHECK"), X.AnyPropertyType),
                 20, "openbox")
        # A plain root: a new window's pixels before its first paint are the root's, never an
        # earlier program's frame.
        self.root.change_attributes(background_pixel=0x303030, event_mask=X.PropertyChangeMask)
        self.root.clear_area(0, 0, 0, 0)
        self.root.damage_create(damage.DamageReportRawRectangles)
        self.d.sync()
        self.clock_offset = self._clock_offset()

    def _clock_offset(self) -> int:
        """Monotonic ms minus the server's ms, the smallest of a few round trips."""
        probe = self.d.intern_atom("_LISTORIK_BENCH_CLOCK")
        best = None
        for _ in range(5):
            self.root.change_property(probe, Xatom.STRING, 8, b"x")
            self.d.flush()
            while True:
                ev = self.d.next_event()
                if ev.type == X.PropertyNotify and ev.atom == probe:
                    break
            lag = (int(time.monotonic() * 1000) - ev.time) & 0xFFFFFFFF
            best = lag if best is None or lag < best else best
        if best > 50:
            print(f"note: X server clock is {best} ms off the monotonic clock", file=sys.stderr)
        return best

    def drain(self) -> None:
        while self.d.pending_events():
            self.d.next_event()

    def reset(self) -> None:
        self.root.clear_area(0, 0, 0, 0)
        self.d.sync()
        self.drain()

    def _client(self, pids: set[int]):
        prop = self.root.get_full_property(self.client_list, X.AnyPropertyType)
        for wid in (prop.value if prop else []):
            win = self.d.create_resource_object("window", wid)
            try:
                pid = win.get_full_property(self.wm_pid, X.AnyPropertyType)
            except xerror.XError:
                continue
            if pid and pid.value[0] in pids:
                return win
        return None

    def first_content(self, proc: subprocess.Popen, t0_ms: int, timeout: float = 60.0) -> float:
        """ms from t0 to the first frame of the program's window with content."""
        events: list[tuple[int, int, tuple[int, int, int, int]]] = []  # (sequence, server ms, area)
        win = rect = None
        checked_upto = 0  # index in events already covered by a check
        deadline = time.monotonic() + timeout
        fd = self.d.fileno()
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                raise RuntimeError(f"program exited with {proc.returncode} before its first frame")
            if not self.d.pending_events():
                select.select([fd], [], [], 0.05)
            while self.d.pending_events():
                ev = self.d.next_event()
                if ev.type == self.damage_code:
                    a = ev.area
                    events.append((ev.sequence_number, ev.timestamp, (a.x, a.y, a.width, a.height)))
            if win is None:
                win = self._client(set(C.process_tree(proc.pid)))
                if win is None:
                    continue
            try:
                geo = win.get_geometry()
                at = self.root.translate_coords(win, 0, 0)
            except xerror.XError:
                win = None
                continue
            rect = (at.x, at.y, geo.width, geo.height)
            fresh = [e for e in events[checked_upto:] if overlaps(e[2], rect)]
            if not fresh:
                checked_upto = len(events)
                continue
            serial = self.d.display.request_serial
            try:
                image = win.get_image(0, 0, geo.width, geo.height, X.ZPixmap, 0xFFFFFFFF)
            except xerror.XError:
                continue
            # The read-back includes exactly the drawing the server did before it: damage
            # reports sent before the request carry an older sequence number.
            while self.d.pending_events():
                ev = self.d.next_event()
                if ev.type == self.damage_code:
                    a = ev.area
                    events.append((ev.sequence_number, ev.timestamp, (a.x, a.y, a.width, a.height)))
            covered = [e for e in events[checked_upto:] if 0 < ((serial - e[0]) & 0xFFFF) < 0x8000]
            checked_upto += len(covered)
            pixels = memoryview(image.data).cast("I")
            if len(set(pixels[::7])) >= CONTENT_COLOURS:
                inside = [e for e in covered if overlaps(e[2], rect)] or fresh
                server_ms = max(e[1] for e in inside)
                return ((server_ms + self.clock_offset - t0_ms) & 0xFFFFFFFF) * 1.0
        raise RuntimeError("no content frame within the time limit")

    def close(self) -> None:
        for p in (self.wm, self.bus_proc, self.xvfb):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


def overlaps(a, b) -> bool:
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def wait_for(predicate, timeout: float, what: str):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for {what}")


# ---- programs --------------------------------------------------------------------------------

FLOOR_OFF = "floor, DMA-BUF renderer off"
FLOOR_LOOK = "floor showing the program's look, renderer off"

class Program:
    def __init__(self, name: str, argv: list[str], screen: Screen, memory: bool, extra_env: dict | None = None,
                 settle: float = SETTLE_S):
        self.name, self.argv, self.screen, self.memory, self.settle = name, argv, screen, memory, settle
        self.extra_env = extra_env or {}
        self.starts: list[float] = []
        self.pss: list[int] = []
        self.uss: list[int] = []
        self.failures = 0

    def run_once(self) -> None:
        root = Path(tempfile.mkdtemp(prefix="listorik-bench-start-"))
        env = {**fresh_profile(root, self.screen.name, self.screen.bus), **self.extra_env}
        self.screen.reset()
        t0 = int(time.monotonic() * 1000) & 0xFFFFFFFF
        proc = subprocess.Popen(self.argv, env=env, cwd=root / "home", stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        pids = [proc.pid]
        try:
            self.starts.append(self.screen.first_content(proc, t0))
            if self.memory:
                time.sleep(self.settle)
                pss, uss = memory_kib(proc.pid)
                self.pss.append(pss)
                self.uss.append(uss)
            pids = C.process_tree(proc.pid)
        except RuntimeError as e:
            self.failures += 1
            print(f"  {self.name}: {e}", file=sys.stderr)
        finally:
            pids = list(set(pids) | set(C.process_tree(proc.pid)))
            stop_tree(proc, pids)
            shutil.rmtree(root, ignore_errors=True)


# ---- widgets (the test build, through its automation socket) ---------------------------------

MAKE_NOTES = """
  for (let i = 0; i < %d; i++) {
    document.querySelector('.toolbar .primary').click();
    await new Promise(r => setTimeout(r, 150));
    const ta = document.querySelector('textarea.input');
    ta.value = '# Заметка ' + i + '\\n- [ ] дело\\n- [x] сделано\\n`поле-' + i + '`';
    ta.dispatchEvent(new Event('input', {bubbles: true}));
    await new Promise(r => setTimeout(r, 500));
  }
  return document.querySelectorAll('.list .item').length;
"""

OPEN_SELECTED = """
  const b = [...document.querySelectorAll('.editor-bar button')].find(b => b.textContent === 'На стол');
  b.click();
  return true;
"""


def test_build(build: Path, screen: Screen, root: Path):
    """The build's test build started on the screen (its session bus) with a fresh profile."""

    class Bus:  # the screen's session bus
        address = screen.bus

        def stop(self):
            pass

    screen.reset()
    return C.App(C.AppEnv(root, screen.name, Bus()), binary=build / "listorik-automation")


def put_on_desk(app, i: int) -> str:
    """"На стол" for the list's i-th note; the widget's label once its note is shown."""
    app.eval("main", f"document.querySelectorAll('.list .item')[{i}].click(); return 1")
    time.sleep(0.3)
    before = {w["label"] for w in app.windows()}
    app.eval("main", OPEN_SELECTED)
    label = C.wait_until(lambda: next((w["label"] for w in app.windows() if w["label"] not in before), None),
                         60, 0.02, "widget window")
    C.wait_until(lambda: app.eval(label, "return !!document.querySelector('.sticky-body input[type=checkbox]')"),
                 60, 0.02, "widget's note")
    return label


def widgets_once(build: Path, screen: Screen, n: int) -> tuple[tuple[int, int], tuple[int, int]]:
    """(PSS, USS) of the panel alone and with n widgets, one process, KiB."""
    root = Path(tempfile.mkdtemp(prefix="listorik-bench-widgets-"))
    app = test_build(build, screen, root)
    try:
        count = app.eval("main", MAKE_NOTES % n, timeout=120)
        time.sleep(SETTLE_S)
        alone = memory_kib(app.proc.pid)
        for i in range(count):
            put_on_desk(app, i)
        time.sleep(SETTLE_S)
        return alone, memory_kib(app.proc.pid)
    finally:
        app.stop()
        shutil.rmtree(root, ignore_errors=True)


# ---- the look: the program's pages without their script --------------------------------------

# The document as it stands, without its scripts (the floor must show it, not run it).
SAVE_PAGE = """
  const doc = document.documentElement.cloneNode(true);
  doc.querySelectorAll('script, link[rel=modulepreload]').forEach(e => e.remove());
  return '<!doctype html>' + doc.outerHTML;
"""

LOOK_PANEL, LOOK_WIDGET = "look-panel.html", "look-widget.html"


def save_looks(build: Path, screen: Screen, into: Path) -> Path:
    """Copies the build's document folder into `into` with the panel, as the program shows it at
    a first start, and a widget of a short note, both saved without their scripts."""
    shutil.copytree(build / "ui-dist", into, dirs_exist_ok=True)
    root = Path(tempfile.mkdtemp(prefix="listorik-bench-look-"))
    app = test_build(build, screen, root)
    try:
        C.wait_until(lambda: app.eval("main", "return !!document.querySelector('.app')"), 60, 0.05, "panel")
        time.sleep(SETTLE_S)
        (into / LOOK_PANEL).write_text(app.eval("main", SAVE_PAGE))
        app.eval("main", MAKE_NOTES % 1, timeout=120)
        label = put_on_desk(app, 0)
        time.sleep(1)
        (into / LOOK_WIDGET).write_text(app.eval(label, SAVE_PAGE))
    finally:
        app.stop()
        shutil.rmtree(root, ignore_errors=True)
    return into


def look_widgets_once(floor: Path, looks: Path, screen: Screen, n: int) -> tuple[tuple[int, int], tuple[int, int]]:
    """(PSS, USS) of the floor showing the panel's look alone and with n widgets' looks, KiB."""
    out = []
    for count in (0, n):
        # The widgets come 0.2 s apart once the panel's page has loaded.
        p = Program("look", [str(floor), str(looks), LOOK_PANEL] + ([LOOK_WIDGET, str(count)] if count else []),
                    screen, True, {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}, settle=SETTLE_S + 0.2 * count + 1)
        p.run_once()
        if not p.uss:
            raise RuntimeError("the floor showing the look gave no reading")
        out.append((p.pss[0], p.uss[0]))
    return out[0], out[1]


# ---- report ----------------------------------------------------------------------------------

def med(xs):
    return statistics.median(xs) if xs else float("nan")


def span(xs):
    return f"{med(xs):.0f} ({min(xs):.0f}–{max(xs):.0f})" if xs else "—"


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", type=Path, help="build directory to measure (default: build/)")
    ap.add_argument("--ab", nargs="+", type=Path, metavar="DIR",
                    help="two (or more) builds measured in the same rounds: A, B, C, …")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--widgets", type=int, default=5, help="widgets per widget run (0: none)")
    ap.add_argument("--widget-rounds", type=int, default=2)
    ap.add_argument("--displays", default="41,42,43,44",
                    help="X display numbers to use; programs share them in turn when fewer")
    ap.add_argument("--no-peers", action="store_true", help="leave gnote and xpad out")
    ap.add_argument("--floor", type=Path, help="the floor program (default: listorik-floor of the build)")
    ap.add_argument("--no-look", action="store_true", help="leave out the floor showing the program's look")
    args = ap.parse_args()

    if args.ab and len(args.ab) < 2:
        ap.error("--ab needs at least two build directories")
    builds = [(chr(ord("A") + i), d) for i, d in enumerate(args.ab)] if args.ab else [("", args.build or REPO / "build")]
    builds = [(tag, d.resolve()) for tag, d in builds]
    floor = args.floor or builds[-1][1] / "listorik-floor"
    if not floor.exists():
        subprocess.run(["ninja", "-C", str(builds[-1][1]), "listorik-floor"], check=True)
    numbers = [int(x) for x in args.displays.split(",")]

    specs = [(f"Листорик {tag}".strip(), [str(d / "listorik")], True, None) for tag, d in builds]
    specs.append(("floor", [str(floor)], True, None))
    # The program turns WebKit's DMA-BUF renderer off when it paints in software; the floor keeps
    # WebKit's defaults. The same floor with the renderer off shows what that alone is worth.
    specs.append((FLOOR_OFF, [str(floor)], True, {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}))
    looks_dir = None
    if not args.no_look:
        looks_dir = Path(tempfile.mkdtemp(prefix="listorik-bench-looks-"))  # filled below
        specs.append((FLOOR_LOOK, [str(floor), str(looks_dir), LOOK_PANEL], True,
                      {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}))
    if not args.no_peers:
        for peer in ("gnote", "xpad"):
            if shutil.which(peer):
                specs.append((peer, [peer], True, None))
    screens: dict[int, Screen] = {}
    programs = []
    try:
        for i, (name, argv, mem, extra_env) in enumerate(specs):
            number = numbers[i % len(numbers)]
            if number not in screens:
                screens[number] = Screen(number)
            programs.append(Program(name, argv, screens[number], mem, extra_env))
        if looks_dir:
            save_looks(builds[-1][1], screens[numbers[0]], looks_dir)

        loads = []
        for p in programs:  # one unmeasured run each: page cache and font caches warm
            p.run_once()
            p.starts.clear(); p.pss.clear(); p.uss.clear()
        for r in range(args.rounds):
            order = programs[r % len(programs):] + programs[:r % len(programs)]
            load = os.getloadavg()[0]
            for p in order:
                p.run_once()
            load = (load, os.getloadavg()[0])
            loads.append(load)
            print(f"round {r + 1}: load {load[0]:.1f}–{load[1]:.1f}; " +
                  ", ".join(f"{p.name} {p.starts[-1]:.0f} ms" for p in programs if p.starts), file=sys.stderr)

        widget_rows = []
        if args.widgets > 0:
            wscreen = screens[numbers[0]]
            per = {tag: [] for tag, _ in builds}
            for r in range(args.widget_rounds):
                for tag, d in builds:
                    load = os.getloadavg()[0]
                    alone, with_n = widgets_once(d, wscreen, args.widgets)
                    per[tag].append((alone, with_n, load))
                    print(f"widgets {tag or 'build'} round {r + 1}: load {load:.1f}, panel {alone[0] / 1024:.0f}/"
                          f"{alone[1] / 1024:.0f} MiB, +{args.widgets}: {with_n[0] / 1024:.0f}/{with_n[1] / 1024:.0f} MiB",
                          file=sys.stderr)
            if looks_dir:
                per["look"] = []
                for r in range(args.widget_rounds):
                    load = os.getloadavg()[0]
                    alone, with_n = look_widgets_once(floor, looks_dir, wscreen, args.widgets)
                    per["look"].append((alone, with_n, load))
                    print(f"widgets look round {r + 1}: load {load:.1f}, panel {alone[1] / 1024:.0f} MiB USS, "
                          f"+{args.widgets}: {with_n[1] / 1024:.0f} MiB", file=sys.stderr)
            for tag in per:
                rows = per[tag]
                pw = [(w[0] - a[0]) / 1024 / args.widgets for a, w, _ in rows]
                uw = [(w[1] - a[1]) / 1024 / args.widgets for a, w, _ in rows]
                widget_rows.append((tag, rows, pw, uw))
    finally:
        for s in screens.values():
            s.close()
        if looks_dir:
            shutil.rmtree(looks_dir, ignore_errors=True)

    if loads:
        floor_p = next(p for p in programs if p.name == "floor")
        print(f"\n{args.rounds} interleaved rounds, load average {min(l[0] for l in loads):.1f}–"
              f"{max(max(l) for l in loads):.1f}; exec → first content frame (X server), median (min–max)\n")
        off_p = next(p for p in programs if p.name == FLOOR_OFF)
        print("| program | start ms | × floor | × floor, renderer off | PSS MiB | × floor | USS MiB | × floor "
              "| × floor, renderer off |")
        print("|---|---|---|---|---|---|---|---|---|")
        fs, fp, fu = med(floor_p.starts), med(floor_p.pss), med(floor_p.uss)
        os_, ou = med(off_p.starts), med(off_p.uss)
        for p in programs:
            pss = [x / 1024 for x in p.pss]
            uss = [x / 1024 for x in p.uss]
            fail = f" ({p.failures} failed)" if p.failures else ""
            print(f"| {p.name}{fail} | {span(p.starts)} | {med(p.starts) / fs:.2f} | {med(p.starts) / os_:.2f} | "
                  f"{span(pss)} | {med(p.pss) / fp:.2f} | {span(uss)} | {med(p.uss) / fu:.2f} | "
                  f"{med(p.uss) / ou:.2f} |")
    if widget_rows:
        print(f"\nWidgets (test build, {args.widgets} notes put on the desktop, {args.widget_rounds} rounds): "
              "PSS / USS MiB\n")
        print("| build | panel alone | panel + widgets | per widget PSS | per widget USS |")
        print("|---|---|---|---|---|")
        for tag, rows, pw, uw in widget_rows:
            alone = "; ".join(f"{a[0] / 1024:.0f}/{a[1] / 1024:.0f}" for a, _, _ in rows)
            with_n = "; ".join(f"{w[0] / 1024:.0f}/{w[1] / 1024:.0f}" for _, w, _ in rows)
            name = "the look (floor, no script)" if tag == "look" else tag or "build"
            print(f"| {name} | {alone} | {with_n} | {med(pw):.1f} | {med(uw):.1f} |")


if __name__ == "__main__":
    main()

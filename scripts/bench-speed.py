#!/usr/bin/python3
"""Speed of the real program as a person meets it, side by side with gnote and xpad.

Every program runs under an X server of its own (Xvfb + openbox), with a fresh profile (empty
HOME and XDG folders, a private D-Bus session) for every round; rounds are interleaved, so
slow and quiet moments of a shared machine fall on every program alike. Latencies are read
from the X server: tools/bench/xlatency sends real key events (XTest) to the focused window
and takes the first damage (XDamage) of the window after each as its frame.

Figures (--only takes a comma-separated list of these names):
  panel-keys   key press → frame in the panel's editor, 1 000 notes stored (10 000 with --many);
               gnote: a note (its main window); xpad: its pad
  widget-keys  key press → frame in a widget's editor while its own saves land, panel visible
               (both: --caret start types into the note's title instead of after its end,
               --long-note LINES makes the note typed into that many lines longer, and
               --css FILE adds a stylesheet to the document typed into, B's only with --ab:
               "--ab build build --css FILE" tries a style against the same build)
  desk         "На стол" → the widget's note text painted (--widgets per round, one by one)
  start-widgets  start with --widgets widgets stored open → all of them painted, counted from
               the panel's first list row painted (and exec → that row painted)
  idle         CPU of host + WebKit processes (peers: theirs) over 30 s with the window
               focused (caret in the text), unfocused and hidden, and its repaints
"Painted" is read from the X server too: xlatency captures the new window after every damage
and finds the first frame in which the text's rectangle (the extent of the note's text, taken
from the document once it is at rest) already looked as it does once the window has been
quiet for 0.4 s (see tools/bench/xlatency.cpp, watch). While it watches, top-level windows are
redirected (Composite), as under a compositing desktop, so overlapping windows keep their own
pixels. The peers have no counterpart of these two figures here (gnote opens notes in a tab
of its main window, xpad shows its pads from a command), so they run only in the others.
Keys are typed as a person types: one every 150 ms within a word, a pause of 400–700 ms after
each space, so the program's saves (made 400 ms after the last change) land while typing goes
on and some keys come just as a save lands.

Run from the repository after a build (the program under test is BUILD/listorik-automation):
  scripts/bench-speed.py                       # build/ of this repository, with gnote and xpad
  scripts/bench-speed.py --build /work/main/build
  scripts/bench-speed.py --ab /work/main/build /path/to/other/worktree/build --no-peers
  scripts/bench-speed.py --only panel-keys --rounds 5 --displays 11-19
From another worktree run this file by its path; --build then names that worktree's build,
e.g.  /work/wt/bench/scripts/bench-speed.py --ab /work/main/build $PWD/build --displays 21-29
The key tool is built in the build directory of the repository this script is in
(`ninja -C build xlatency`; it is not part of the default build), or, when that has not been
configured, compiled beside it with c++.

The driver finds its way through the program with this repository's application-test helpers
(tests/app/conftest.py) and the documents' own elements (".list .item", "textarea.input", the
"На стол" button, the widget's "Редактировать" button, ".sticky-body"); a build that renames
them needs the driver of its own worktree.

Debugging: --shots DIR keeps a screenshot of every program after each figure;
BENCH_SPEED_DEBUG=1 prints the damage seen without keys and the boxes of the first frames;
XLATENCY_DUMP=DIR makes the watch write every captured frame as a PPM picture.

Each program needs an X display number of its own: --displays (default: free numbers from
150). Keystroke figures are taken with the caret not blinking (gtk-cursor-blink=false in the
fresh profile, for every program alike), so that no blink is taken for the answer to a key.
Prints Markdown tables for docs/performance.md, with the load average of every round.
"""
from __future__ import annotations

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "app"))
import conftest as C  # noqa: E402

from Xlib import X, display as xdisplay  # noqa: E402

SCREEN = "1600x1000x24"
KEY_INTERVAL_MS = 150
WORD_PAUSE_MS = "400-700"
TEXT = "the quick brown fox jumps over the lazy dog "


# ---- tools --------------------------------------------------------------------------------

def xlatency_binary() -> Path:
    own = REPO / "build"
    tool = own / "xlatency"
    if tool.exists():
        return tool
    if (own / "build.ninja").exists():
        subprocess.run(["nice", "-n", "10", "ninja", "-C", str(own), "xlatency"], check=True,
                       stdout=subprocess.DEVNULL)
        if tool.exists():
            return tool
    tool = Path(tempfile.gettempdir()) / f"xlatency-{os.getuid()}"
    src = REPO / "tools" / "bench" / "xlatency.cpp"
    if not tool.exists() or tool.stat().st_mtime < src.stat().st_mtime:
        subprocess.run(["c++", "-O2", "-std=c++20", "-o", str(tool), str(src), "-lXtst", "-lXdamage", "-lXfixes", "-lXcomposite", "-lX11"],
                       check=True)
    return tool


def load() -> str:
    return " ".join(open("/proc/loadavg").read().split()[:3])


def pct(xs: list[float], p: float) -> float:
    a = sorted(xs)
    return a[min(len(a) - 1, int(p / 100 * len(a)))]


# ---- one X server per program -------------------------------------------------------------

class XServer:
    def __init__(self, number: int, root: Path):
        self.number = number
        self.name = f":{number}"
        if Path(f"/tmp/.X11-unix/X{number}").exists():
            raise RuntimeError(f"display {self.name} is in use")
        self.xvfb = subprocess.Popen(["Xvfb", self.name, "-screen", "0", SCREEN, "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        C.wait_until(lambda: Path(f"/tmp/.X11-unix/X{number}").exists(), 20, message="Xvfb")
        home = root / f"wm-{number}"
        home.mkdir(parents=True, exist_ok=True)
        env = {"PATH": os.environ["PATH"], "DISPLAY": self.name, "HOME": str(home),
               "XDG_CONFIG_HOME": str(home / "config"), "XDG_CACHE_HOME": str(home / "cache")}
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        self.x = C.wait_until(lambda: xdisplay.Display(self.name), 20, message="X connection")
        check = self.x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        C.wait_until(lambda: self.x.screen().root.get_full_property(check, X.AnyPropertyType), 20, message="openbox")

    def env(self) -> dict:
        return {"DISPLAY": self.name}

    def clients(self) -> list[tuple[int, str]]:
        """Top-level windows of programs, as the window manager lists them: (id, title)."""
        d = self.x
        lst = d.screen().root.get_full_property(d.intern_atom("_NET_CLIENT_LIST"), X.AnyPropertyType)
        out = []
        for wid in (lst.value if lst else []):
            w = d.create_resource_object("window", wid)
            try:
                name = w.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
                out.append((wid, name.value.decode() if name else (w.get_wm_name() or "")))
            except Exception:
                pass
        return out

    def window(self, title: str, timeout: float = 30) -> int:
        return C.wait_until(lambda: next((w for w, t in self.clients() if t == title), None), timeout, 0.05,
                            f"window {title!r}")

    def geometry(self, wid: int) -> tuple[int, int, int, int]:
        """The window's position on the screen and its size."""
        w = self.x.create_resource_object("window", wid)
        g = w.get_geometry()
        pos = w.translate_coords(self.x.screen().root, 0, 0)
        return -pos.x, -pos.y, g.width, g.height

    def window_of(self, info: dict) -> int:
        """The client window of a program's window as its automation describes it (position
        and size: the widgets' titles need not differ)."""
        def distance(wid: int) -> int:
            x, y, w, h = self.geometry(wid)
            return abs(x - info["x"]) + abs(y - info["y"]) + 4 * (abs(w - info["width"]) + abs(h - info["height"]))
        return min((wid for wid, _ in self.clients()), key=distance)

    def activate(self, wid: int):
        subprocess.run(["xdotool", "windowactivate", "--sync", str(wid)], env={**os.environ, **self.env()},
                       timeout=20, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close_window(self, wid: int):
        """Asks the window manager to close the window, as its close button does."""
        from Xlib import protocol
        d = self.x
        root = d.screen().root
        ev = protocol.event.ClientMessage(window=d.create_resource_object("window", wid), client_type=d.intern_atom("_NET_CLOSE_WINDOW"),
                                          data=(32, [X.CurrentTime, 2, 0, 0, 0]))
        root.send_event(ev, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        d.flush()

    def stop(self):
        try:
            self.x.close()
        except Exception:
            pass
        for p in (self.wm, self.xvfb):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()


def shot(opts, figure: str, prog) -> Path | None:
    """Where to keep a screenshot of the program's screen (--shots), to see what was measured."""
    if not opts.shots:
        return None
    opts.shots.mkdir(parents=True, exist_ok=True)
    return opts.shots / f"{figure}-{prog.label}-{int(time.time())}.png"


def screenshot(xs: "XServer", path: Path):
    subprocess.run(["import", "-window", "root", str(path)], env={**os.environ, **xs.env()}, timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run_keys(tool: Path, xs: XServer, wid: int, count: int, shot_path: Path | None = None) -> dict:
    """Keys typed into the focused window; latencies in ms and the damage nobody asked for."""
    idle = subprocess.run([str(tool), "idle", str(wid), "2000"], env={**os.environ, **xs.env()},
                          capture_output=True, text=True, timeout=60)
    quiet = int(idle.stdout.split()[1])
    if quiet and os.environ.get("BENCH_SPEED_DEBUG"):
        print("damage with no key:", idle.stdout.strip(), file=sys.stderr)
    r = subprocess.run([str(tool), "keys", str(wid), "--count", str(count), "--interval-ms", str(KEY_INTERVAL_MS),
                        "--pause-ms", WORD_PAUSE_MS,
                        "--text", TEXT], env={**os.environ, **xs.env()}, capture_output=True, text=True,
                       timeout=count * 5 + 60)
    lat, stray, missed, boxes = [], 0, 0, []
    for line in r.stdout.splitlines():
        f = line.split()
        if f[0] == "key":
            ns = int(f[2])
            if ns < 0:
                missed += 1
            else:
                lat.append(ns / 1e6)
                boxes.append(tuple(map(int, f[3:7])))
            stray += int(f[7])
        elif f[0] == "done":
            stray += int(f[1])
    if r.returncode != 0:
        raise RuntimeError(f"xlatency failed: {r.stderr}")
    if shot_path:
        screenshot(xs, shot_path)
    if os.environ.get("BENCH_SPEED_DEBUG"):
        print("damage boxes (x, y, w, h) of the first keys:", boxes[:6], file=sys.stderr)
        print("latencies in typing order (ms):", " ".join(f"{v:.1f}" for v in lat), file=sys.stderr)
    return {"ms": lat, "stray": stray, "missed": missed, "idle_damage": quiet, "boxes": boxes}


# ---- the programs -------------------------------------------------------------------------

def fresh_profile(root: Path) -> dict:
    for d in ("config", "data", "cache", "home"):
        (root / d).mkdir(parents=True, exist_ok=True)
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8",
            "HOME": str(root / "home"), "XDG_CONFIG_HOME": str(root / "config"), "XDG_DATA_HOME": str(root / "data"),
            "XDG_CACHE_HOME": str(root / "cache"), "XDG_RUNTIME_DIR": str(root), "GSETTINGS_BACKEND": "memory"}


def no_blink(config: Path):
    (config / "gtk-3.0").mkdir(parents=True, exist_ok=True)
    (config / "gtk-3.0" / "settings.ini").write_text("[Settings]\ngtk-cursor-blink=false\n")


SEED = """
  const N = %d, LONG = %d;
  const WORDS = 'план отчёт список дело идея звонок встреча проект код сервер письмо покупки книга фильм report server deploy config backup'.split(' ');
  const TAGS = ['работа', 'дом', 'идеи', 'чтение', 'доступы', 'спорт', 'учёба', 'поездки', 'здоровье', 'финансы'];
  let seed = 12345;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
  const pick = (a) => a[Math.floor(rnd() * a.length)];
  const db = await new Promise((res, rej) => {
    const r = indexedDB.open('pelmar', 1);
    r.onupgradeneeded = () => r.result.createObjectStore('notes', {keyPath: 'id'}).createIndex('updatedAt', 'updatedAt', {unique: false});
    r.onsuccess = () => res(r.result);
    r.onerror = () => rej(r.error);
  });
  const tx = db.transaction('notes', 'readwrite');
  const store = tx.objectStore('notes');
  const now = Date.now();
  for (let i = 0; i < N; i++) {
    const lines = ['# ' + pick(WORDS) + ' ' + pick(WORDS) + ' ' + i];
    const paras = 1 + Math.floor(rnd() * 4);
    for (let p = 0; p < paras; p++) lines.push(Array.from({length: 6 + Math.floor(rnd() * 10)}, () => pick(WORDS)).join(' '));
    // The note the keys go to (the newest, pinned) may be a long one.
    if (i === 0) for (let p = 0; p < LONG; p++)
      lines.push((p %% 7 === 0 ? '## ' : p %% 5 === 0 ? '- [ ] ' : '') + Array.from({length: 6 + Math.floor(rnd() * 14)}, () => pick(WORDS)).join(' '));
    if (rnd() < 0.4) for (let c = 0; c < 3; c++) lines.push('- [' + (rnd() < 0.5 ? 'x' : ' ') + '] ' + pick(WORDS));
    const tags = [...new Set([pick(TAGS), pick(TAGS)])].sort();
    lines.push(tags.map((t) => '#' + t).join(' '));
    const t = now - i * 60000;
    store.put({id: String(i).padStart(8, '0') + '-0000-4000-8000-000000000000', title: lines[0].slice(2),
               body: lines.join('\\n'), tags, pinned: i %% 97 === 0, createdAt: t, updatedAt: t, deletedAt: null});
  }
  await new Promise((res, rej) => { tx.oncomplete = res; tx.onerror = () => rej(tx.error); });
  db.close();
  return N;
"""


class Listorik:
    """The program under test: BUILD/listorik-automation, driven through its automation socket."""

    def __init__(self, label: str, build: Path, xs: XServer, root: Path):
        self.label, self.build, self.xs, self.root = label, build, xs, root
        self.binary = build / "listorik-automation"
        if not self.binary.exists():
            raise SystemExit(f"{self.binary} is missing: build it first")
        self.bus = C.DBusSession(root)
        self.env = C.AppEnv(root, xs.name, self.bus)
        self.app: C.App | None = None

    def start(self):
        self.app = C.App(self.env, binary=self.binary)

    def stop(self):
        if self.app:
            self.app.stop()
            self.app = None

    def close(self):
        self.stop()
        self.bus.stop()

    def seed(self, notes: int, long_lines: int = 0):
        """Stores `notes` notes (the newest with `long_lines` more lines) and starts again, so the
        panel reads them as at any start."""
        self.start()
        self.app.eval("main", SEED % (notes, long_lines), timeout=120)
        self.stop()
        self.start()
        C.wait_until(lambda: self.app.eval("main", "return document.querySelectorAll('.list .item').length > 3"),
                     60, 0.1, "note list")

    def panel_window(self) -> int:
        return self.xs.window("Листорик")

    def open_first_note(self):
        self.app.eval("main", "document.querySelector('.list .item').click(); return true")
        C.wait_until(lambda: self.app.eval("main", "return !!document.querySelector('textarea.input')"), 30, 0.05,
                     "editor")

    def focus_editor(self, label: str, selector: str, wid: int, caret: str = "end", css: str | None = None):
        self.xs.activate(wid)
        at = "0" if caret == "start" else "ta.value.length"
        if css is not None:
            # A constructed sheet: the document's policy refuses inline <style> without a word.
            self.app.eval(label, "const s = new CSSStyleSheet(); s.replaceSync(%s);"
                                 " document.adoptedStyleSheets = [...document.adoptedStyleSheets, s]; return true"
                          % json.dumps(css))
        self.app.eval(label, f"const ta = document.querySelector({json.dumps(selector)}); ta.focus();"
                             f" ta.setSelectionRange({at}, {at}); return true")

    def open_widget(self) -> tuple[str, int]:
        """"На стол" for the open note; the widget's label and X window."""
        before = {w["label"] for w in self.app.windows()}
        self.app.eval("main", "[...document.querySelectorAll('.editor-bar button')]"
                              ".find(b => b.textContent === 'На стол').click(); return true")
        label = C.wait_until(lambda: next((w["label"] for w in self.app.windows() if w["label"] not in before), None),
                             30, 0.02, "widget window")
        self.app.wait_loaded(label)
        info = C.wait_until(lambda: next((w for w in self.app.windows() if w["label"] == label and w["visible"]), None),
                            30, 0.02, "widget shown")
        C.wait_until(lambda: len(self.xs.clients()) == sum(1 for w in self.app.windows() if w["visible"]), 30, 0.02,
                     "widget managed")
        return label, self.xs.window_of(info)


class Peer:
    """gnote or xpad in a fresh profile."""

    def __init__(self, name: str, xs: XServer, root: Path):
        self.label, self.xs, self.root = name, xs, root
        self.env = fresh_profile(root)
        self.bus = C.DBusSession(root)
        self.env.update({"DISPLAY": xs.name, "DBUS_SESSION_BUS_ADDRESS": self.bus.address})
        no_blink(root / "config")
        self.proc: subprocess.Popen | None = None

    def start(self, *args: str):
        self.proc = subprocess.Popen([self.label, *args], env=self.env, cwd=self.env["HOME"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

    def note_window(self) -> int:
        """A note window with the keyboard focus in its text."""
        xs = self.xs
        if self.label == "xpad":
            # A first start shows a help window and keeps its first pad hidden: close the help,
            # show the pads (the text of a pad has the focus when it is shown).
            help_window = xs.window("Help", 60)
            xs.close_window(help_window)
            subprocess.run(["xpad", "--show"], env=self.env, timeout=60, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            wid = C.wait_until(lambda: next((w for w, t in xs.clients() if t == ""), None), 60, 0.05, "xpad pad")
            xs.activate(wid)
        else:
            # gnote shows its notes in its main window; Ctrl+N opens a new note there, its
            # placeholder text selected, so typing replaces it.
            wid = xs.window("Gnote", 60)
            xs.activate(wid)
            time.sleep(1)
            subprocess.run(["xdotool", "key", "ctrl+n"], env={**os.environ, **xs.env()}, timeout=20)
            time.sleep(2)  # the note opens in a tab of the same window: no window to wait for
        time.sleep(1)
        return wid

    def stop(self):
        if self.proc:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self.proc = None

    def close(self):
        self.stop()
        self.bus.stop()


# ---- figures ------------------------------------------------------------------------------

def fig_panel_keys(kind: str, make, tool: Path, opts) -> dict:
    prog = make()
    try:
        if kind == "listorik":
            no_blink(prog.env.config)
            prog.seed(opts.notes, opts.long_note)
            prog.open_first_note()
            wid = prog.panel_window()
            prog.focus_editor("main", "textarea.input", wid, opts.caret, css_for(prog, opts))
        else:
            prog.start()
            wid = prog.note_window()
        time.sleep(1)
        return run_keys(tool, prog.xs, wid, opts.keys, shot(opts, "panel-keys", prog))
    finally:
        prog.close()


def fig_widget_keys(kind: str, make, tool: Path, opts) -> dict | None:
    if kind != "listorik":
        return None
    prog = make()
    try:
        no_blink(prog.env.config)
        prog.seed(opts.notes, opts.long_note)
        prog.open_first_note()
        label, wid = prog.open_widget()
        # The window may be shown before its view has rendered the bar: wait for the button.
        edit = ("const b = [...document.querySelectorAll('.sticky-btn')].find((b) => b.title === 'Редактировать');"
                "if (!b) return false; b.click(); return true")
        C.wait_until(lambda: prog.app.eval(label, edit), 30, 0.05, "the widget's edit button")
        C.wait_until(lambda: prog.app.eval(label, "return !!document.querySelector('textarea.sticky-input')"), 30, 0.05,
                     "widget editor")
        prog.focus_editor(label, "textarea.sticky-input", wid, opts.caret, css_for(prog, opts))
        time.sleep(1)
        return run_keys(tool, prog.xs, wid, opts.keys, shot(opts, "widget-keys", prog))
    finally:
        prog.close()


def css_for(prog: "Listorik", opts) -> str | None:
    """The --css stylesheet for this program: every build's, or with --ab B's alone."""
    return opts.css_text if opts.css_text is not None and (not opts.ab or prog.label == "B") else None


class Watch:
    """xlatency watching new top-level windows of one X server (see its watch command)."""

    def __init__(self, tool: Path, xs: XServer):
        env = {**os.environ, **xs.env()}
        self.proc = subprocess.Popen([str(tool), "watch"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("xlatency watch did not start")

    def ask(self, line: str) -> list[str]:
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        out = []
        while True:
            answer = self.proc.stdout.readline()
            if not answer:
                raise RuntimeError("xlatency watch ended")
            out.append(answer.strip())
            if not line.startswith("list") or answer.strip() == "end":
                return out

    def windows(self) -> dict[int, dict]:
        out = {}
        for row in self.ask("list")[:-1]:
            f = row.split()
            out[int(f[1])] = {"class": f[2], "created": int(f[3]), "mapped": int(f[4]), "first_damage": int(f[5]),
                              "frames": int(f[6]), "unread": int(f[7])}
        return out

    def painted(self, wid: int, rect: tuple[int, int, int, int], quiet_ms: int = 400) -> int:
        """When the rectangle of the window first looked as it does once the window is quiet."""
        if self.ask(f"quiet {wid} {quiet_ms}")[0].split()[2] != "1":
            raise RuntimeError(f"window {wid} did not come to rest")
        answer = self.ask(f"settled {wid} {' '.join(str(int(v)) for v in rect)}")[0].split()
        if int(answer[2]) <= 0:
            raise RuntimeError(f"no frame of window {wid} showed {rect} as it is at rest")
        return int(answer[2])

    def close(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            self.proc.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()


# What "painted" means for a window of the program: the rectangle of the text (of a widget's note
# body, of the panel's note list), in window coordinates (the web view fills the window).
RECT_OF = """
  const e = document.querySelector(%s);
  if (!e || !e.textContent.trim()) return null;
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  // The text itself, not the element's empty rest (its background follows the window's focus).
  const range = document.createRange();
  range.selectNodeContents(e);
  const b = range.getBoundingClientRect(), d = window.devicePixelRatio;
  return [Math.max(0, Math.floor(b.left * d)), Math.max(0, Math.floor(b.top * d)),
          Math.ceil(Math.min(b.width, innerWidth - b.left) * d), Math.ceil(Math.min(b.height, innerHeight - b.top) * d)];
"""


def fig_desk(kind: str, make, tool: Path, opts) -> dict | None:
    """"На стол" (through the document's own button) → the widget's note text painted."""
    if kind != "listorik":
        return None
    prog = make()
    out = {"ms": [], "map_ms": []}
    try:
        prog.seed(opts.notes)
        watch = Watch(tool, prog.xs)
        try:
            for i in range(opts.widgets):
                prog.app.eval("main", f"document.querySelectorAll('.list .item')[{i}].click(); return true")
                C.wait_until(lambda: prog.app.eval("main", "return !!document.querySelector('textarea.input')"), 30, 0.05,
                             "editor")
                time.sleep(0.5)
                before = set(watch.windows())
                t0 = time.monotonic_ns()
                label, wid = prog.open_widget()
                rect = C.wait_until(lambda: prog.app.eval(label, RECT_OF % json.dumps(".sticky-body")), 30, 0.05,
                                    "widget text")
                new = C.wait_until(lambda: [x for x in watch.windows() if x not in before], 10, 0.05, "mapped")
                if len(new) != 1:
                    raise RuntimeError(f"expected one new window, the X server has {new}")
                # The X server's account of the new window over the guess by geometry, which a
                # widget not yet placed by the window manager can send to an older one.
                wid = new[0]
                t = watch.painted(wid, rect)
                w = watch.windows()[wid]
                out["ms"].append((t - t0) / 1e6)
                out["map_ms"].append((w["mapped"] - t0) / 1e6)
        finally:
            watch.close()
        if opts.shots:
            screenshot(prog.xs, shot(opts, "desk", prog))
        return out
    finally:
        prog.close()


def fig_start_widgets(kind: str, make, tool: Path, opts) -> dict | None:
    """Start with widgets stored open → the panel's list painted, then every widget's text."""
    if kind != "listorik":
        return None
    prog = make()
    try:
        prog.seed(opts.notes)
        for i in range(opts.widgets):
            prog.app.eval("main", f"document.querySelectorAll('.list .item')[{i}].click(); return true")
            time.sleep(0.3)
            prog.open_widget()
        time.sleep(1)
        prog.stop()
        watch = Watch(tool, prog.xs)
        try:
            t0 = time.monotonic_ns()
            prog.start()
            C.wait_until(lambda: sum(1 for w in prog.app.windows() if w["visible"]) == opts.widgets + 1, 60, 0.05,
                         "panel and widgets shown")
            painted = {}
            for w in prog.app.windows():
                # The panel's first row: the list's own height follows the window's stored size,
                # which may still change after the rows are on screen.
                sel = ".list .item" if w["label"] == "main" else ".sticky-body"
                prog.app.wait_loaded(w["label"])
                rect = C.wait_until(lambda: prog.app.eval(w["label"], RECT_OF % json.dumps(sel)), 30, 0.05, "text")
                wid = prog.xs.window_of(w)
                t = watch.painted(wid, rect)
                if os.environ.get("BENCH_SPEED_DEBUG"):
                    print(f"{w['label']}: window {wid}, text {rect}, painted at {t // 1000000} ms", file=sys.stderr)
                painted[w["label"]] = (t - t0) / 1e6
        finally:
            watch.close()
        if opts.shots:
            screenshot(prog.xs, shot(opts, "start-widgets", prog))
        panel = painted.pop("main")
        last = max(painted.values())
        return {"ms": [last - panel], "panel_ms": panel, "widgets_ms": sorted(painted.values())}
    finally:
        prog.close()


class Dummy:
    """A plain window of the driver's to take the focus away from the program."""

    def __init__(self, xs: XServer):
        d = xs.x
        self.w = d.screen().root.create_window(1200, 800, 200, 100, 0, d.screen().root_depth,
                                                background_pixel=d.screen().white_pixel)
        self.w.set_wm_name("bench-focus")
        self.w.map()
        d.flush()
        self.id = xs.window("bench-focus")
        xs.activate(self.id)


def cpu_ns(pids: list[int]) -> dict[tuple[str, int], int]:
    """Run time (ns) of each thread of the processes, by (process name, thread id). The
    scheduler's own count: /proc's user and system times come in clock ticks (10 ms), a step as
    large as a quarter of the idle goal for each process."""
    out: dict[tuple[str, int], int] = {}
    for p in pids:
        try:
            name = Path(f"/proc/{p}/stat").read_text().rsplit(")", 1)[0].split("(", 1)[1]
            tids = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for t in tids:
            try:
                out[(name, int(t))] = int(Path(f"/proc/{p}/task/{t}/schedstat").read_text().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return out


def idle_cpu(prog, tool: Path, wid: int, pid: int, seconds: int) -> tuple[float, int, dict[str, float]]:
    """CPU (ms) of the process and its children over `seconds`, the window's repaints, and the
    CPU by process name. A thread started in the window counts from its start; one that ended
    in it is missed (at rest the processes keep their threads)."""
    pids = C.process_tree(pid)
    counter = subprocess.Popen([str(tool), "idle", str(wid), str(seconds * 1000)], env={**os.environ, **prog.xs.env()},
                               stdout=subprocess.PIPE, text=True)
    a = cpu_ns(pids)
    time.sleep(seconds)
    b = cpu_ns(pids)
    repaints = int(counter.communicate(timeout=60)[0].split()[1])
    by_name: dict[str, float] = {}
    for (name, tid), ns in b.items():
        by_name[name] = by_name.get(name, 0) + (ns - a.get((name, tid), 0)) / 1e6
    return sum(by_name.values()), repaints, by_name


def fig_idle(kind: str, make, tool: Path, opts) -> dict:
    """Idle CPU of all the program's processes with its window focused (caret in the text),
    unfocused and hidden; from 12.5 s after the last input (past GTK's caret blink timeout)."""
    prog = make()
    out = {}
    dummies: list[Dummy] = []
    try:
        if kind == "listorik":
            prog.seed(opts.notes)
            prog.open_first_note()
            wid = prog.panel_window()
            prog.focus_editor("main", "textarea.input", wid)
            pid = prog.app.proc.pid
        else:
            for f in (prog.root / "config" / "gtk-3.0" / "settings.ini",):
                f.unlink(missing_ok=True)  # the desktop's default blinking caret, as the others have
            prog.start()
            wid = prog.note_window()
            pid = prog.proc.pid
        states = [("focused", lambda: prog.xs.activate(wid)), ("unfocused", lambda: dummies.append(Dummy(prog.xs))),
                  ("hidden", lambda: hide(prog, kind, wid))]
        for state, act in states:
            act()
            time.sleep(12.5)
            out[state] = idle_cpu(prog, tool, wid, pid, opts.idle_seconds)
        return {"idle": out}
    finally:
        for d in dummies:
            d.w.destroy()
        prog.xs.x.flush()
        prog.close()


def hide(prog, kind: str, wid: int):
    if kind == "listorik":
        prog.app.request("main", "window.hide", label="main")
    elif kind == "xpad":
        subprocess.run(["xpad", "--hide"], env=prog.env, timeout=60, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    else:  # gnote has no hidden state of its own without a tray: minimised
        subprocess.run(["xdotool", "windowminimize", "--sync", str(wid)], env={**os.environ, **prog.xs.env()},
                       timeout=20)


FIGURES = {
    "panel-keys": ("key press → frame, panel editor (notes stored: {notes})", fig_panel_keys),
    "widget-keys": ("key press → frame, widget editor while its saves land, panel visible", fig_widget_keys),
    "desk": ("\"На стол\" → the widget's text painted", fig_desk),
    "start-widgets": ("start with {widgets} widgets open → all painted, after the panel's first row", fig_start_widgets),
    "idle": ("idle CPU", fig_idle),
}


def summary(samples: list[float]) -> str:
    if not samples:
        return "—"
    return (f"{statistics.median(samples):.1f} / {pct(samples, 95):.1f} / {max(samples):.1f} ms"
            f" (n={len(samples)})")


def parse_displays(text: str | None, need: int) -> list[int]:
    if not text:
        out, n = [], 150
        while len(out) < need:
            if not Path(f"/tmp/.X{n}-lock").exists() and not Path(f"/tmp/.X11-unix/X{n}").exists():
                out.append(n)
            n += 1
        return out
    out = []
    for part in text.split(","):
        a, _, b = part.partition("-")
        out += list(range(int(a), int(b or a) + 1))
    if len(out) < need:
        raise SystemExit(f"--displays gives {len(out)} numbers, {need} are needed")
    return out


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", type=Path, default=REPO / "build", help="build directory of the program under test")
    ap.add_argument("--ab", nargs=2, type=Path, metavar=("DIR_A", "DIR_B"), help="compare two builds")
    ap.add_argument("--only", help="comma-separated figures: " + ", ".join(FIGURES))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--quick", action="store_true", help="one round, fewer keys")
    ap.add_argument("--keys", type=int, help="keys per program and round (default 60; 25 with --quick)")
    ap.add_argument("--many", action="store_true", help="10 000 notes instead of 1 000")
    ap.add_argument("--long-note", type=int, default=0, metavar="LINES",
                    help="panel-keys, widget-keys: the note typed into gets LINES more lines of text")
    ap.add_argument("--caret", choices=("end", "start"), default="end",
                    help="panel-keys, widget-keys: keys go after the note's last character (default) or before"
                         " its first, into the title (the peers type where their window puts the caret)")
    ap.add_argument("--css", type=Path, metavar="FILE",
                    help="panel-keys, widget-keys: add this stylesheet to the document typed into (with --ab, B's"
                         " only), to try a style without a build")
    ap.add_argument("--widgets", type=int, default=5, help="widgets opened per round (desk, start-widgets)")
    ap.add_argument("--idle-seconds", type=int, default=30)
    ap.add_argument("--no-peers", action="store_true", help="leave gnote and xpad out")
    ap.add_argument("--peers", default="gnote,xpad", help="peers to run beside it (default gnote,xpad)")
    ap.add_argument("--no-listorik", action="store_true", help="peers only (to check their set-up)")
    ap.add_argument("--displays", help="X display numbers to use, e.g. 11-19")
    ap.add_argument("--shots", type=Path, help="keep a screenshot of every program after each figure here")
    opts = ap.parse_args()
    if opts.quick:
        opts.rounds, opts.idle_seconds = 1, 10
    opts.keys = opts.keys or (25 if opts.quick else 60)
    opts.notes = 10_000 if opts.many else 1_000
    opts.css_text = opts.css.read_text(encoding="utf-8") if opts.css else None
    figures = opts.only.split(",") if opts.only else list(FIGURES)
    for f in figures:
        if f not in FIGURES:
            raise SystemExit(f"unknown figure {f!r}; known: {', '.join(FIGURES)}")

    builds = [("A", opts.ab[0].resolve()), ("B", opts.ab[1].resolve())] if opts.ab else [("Листорик", opts.build.resolve())]
    programs: list[tuple[str, str, Path | None]] = [] if opts.no_listorik else [(n, "listorik", b) for n, b in builds]
    if not opts.no_peers:
        programs += [(p, p, None) for p in opts.peers.split(",") if p in ("gnote", "xpad") and shutil.which(p)]
    tool = xlatency_binary()
    numbers = parse_displays(opts.displays, len(programs))
    work = Path(tempfile.mkdtemp(prefix="bench-speed-"))
    servers = {}
    results: dict[str, dict[str, list[dict]]] = {f: {p[0]: [] for p in programs} for f in figures}
    loads: list[str] = []
    try:
        for i, (name, _, _) in enumerate(programs):
            servers[name] = XServer(numbers[i], work)
        for r in range(opts.rounds):
            loads.append(load())
            order = programs[r % len(programs):] + programs[:r % len(programs)]
            for fig in figures:
                for name, kind, build in order:
                    root = work / f"{name}-{fig}-{r}"
                    root.mkdir(parents=True)
                    xs = servers[name]

                    def make(name=name, kind=kind, build=build, xs=xs, root=root):
                        return Listorik(name, build, xs, root) if kind == "listorik" else Peer(kind, xs, root)

                    try:
                        res = FIGURES[fig][1](kind, make, tool, opts)
                    except Exception as e:  # one program failing a figure must not lose the others
                        print(f"round {r + 1}, {fig}, {name}: failed: {e}", file=sys.stderr)
                        res = {"error": str(e)}
                    if res is not None:
                        res["load"] = load()
                        results[fig][name].append(res)
                        print(f"round {r + 1} {fig} {name}: {progress(res)} (load {res['load']})", file=sys.stderr,
                              flush=True)
                    shutil.rmtree(root, ignore_errors=True)
        loads.append(load())
    finally:
        for xs in servers.values():
            xs.stop()
        shutil.rmtree(work, ignore_errors=True)

    report(opts, figures, programs, builds, results, loads)


def progress(res: dict) -> str:
    if "error" in res:
        return "failed"
    if "idle" in res:
        return "; ".join(f"{k} {v[0]:.1f} ms CPU ({', '.join(f'{n} {c:.1f}' for n, c in v[2].items() if c >= 0.05)}), "
                         f"{v[1]} repaints" for k, v in res["idle"].items())
    text = summary(res["ms"])
    if "stray" in res:
        text += f"; damage between keys {res['stray']}, with no key in 2 s {res['idle_damage']}, missed {res['missed']}"
    if "map_ms" in res:
        text += f"; mapped after {', '.join(f'{x:.0f}' for x in res['map_ms'])} ms"
    if "panel_ms" in res:
        text += f"; panel's first row painted {res['panel_ms']:.0f} ms after exec, widgets at " + \
            ", ".join(f"{x:.0f}" for x in res["widgets_ms"]) + " ms"
    return text


def report(opts, figures, programs, builds, results, loads) -> None:
    ref = programs[0][0]
    print(f"\nMeasured {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {opts.rounds} interleaved round(s); "
          f"load average at each round's start: {'; '.join(loads[:-1])} (end: {loads[-1]}).")
    for name, b in builds:
        print(f"{name}: {b}")
    keyfigs = [f for f in figures if f != "idle"]
    if keyfigs:
        print(f"\nKeys: {opts.keys} per program and round. Columns: median / p95 / max over all rounds' samples; "
              f"ratio of median and p95 to {ref}; damage of the measured window that was not the answer to a key "
              f"(between keys, and in 2 s before typing); per round: median (1-minute load).\n")
        print(f"| figure | program | median / p95 / max | × {ref} | unasked damage | rounds |")
        print("|---|---|---|---|---|---|")
    for fig in keyfigs:
        title = FIGURES[fig][0].format(notes=f"{opts.notes:,}".replace(",", " "), widgets=opts.widgets)
        if fig in ("panel-keys", "widget-keys"):
            title += f"; the note {opts.long_note} lines longer" if opts.long_note else ""
            title += "; keys before its first character (the title)" if opts.caret == "start" else ""
        base = [x for res in results[fig][ref] for x in res.get("ms", [])]
        for name, _, _ in programs:
            runs = results[fig][name]
            if not runs:
                continue
            ms = [x for res in runs for x in res.get("ms", [])]
            ratio = "—"
            if ms and base and name != ref:
                ratio = f"{statistics.median(ms) / statistics.median(base):.2f}, {pct(ms, 95) / pct(base, 95):.2f}"
            unasked = "—"
            if any("stray" in res for res in runs):
                unasked = (f"{sum(res.get('stray', 0) for res in runs)} between keys, "
                           f"{sum(res.get('idle_damage', 0) for res in runs)} with no key")
            per = "; ".join(f"{statistics.median(res['ms']):.1f} ({res['load'].split()[0]})" if res.get("ms")
                            else "failed" for res in runs)
            print(f"| {title} | {name} | {summary(ms)} | {ratio} | {unasked} | {per} |")
            if fig == "start-widgets" and any("panel_ms" in res for res in runs):
                panel = [res["panel_ms"] for res in runs if "panel_ms" in res]
                print(f"| exec → panel's first row painted (same runs) | {name} | {summary(panel)} | — | — | |")
    if "idle" in figures:
        print(f"\nIdle: CPU time of the program's processes (host and WebKit's; peers: theirs; the threads' "
              f"run time as the scheduler counts it) over "
              f"{opts.idle_seconds} s, from 12.5 s after the last input, caret blinking as by default; "
              f"repaints = damage events of its window. Median over rounds (each round's figures).\n")
        print("| program | state | CPU ms | repaints | by process (median ms) | rounds (CPU/repaints) |")
        print("|---|---|---|---|---|---|")
        for name, _, _ in programs:
            runs = [res for res in results["idle"][name] if "idle" in res]
            if not runs:
                continue
            for state in ("focused", "unfocused", "hidden"):
                cpu = [res["idle"][state][0] for res in runs if state in res["idle"]]
                rep = [res["idle"][state][1] for res in runs if state in res["idle"]]
                names = sorted({n for res in runs if state in res["idle"] for n in res["idle"][state][2]})
                split = ", ".join(f"{n} {statistics.median([res['idle'][state][2].get(n, 0) for res in runs]):.1f}"
                                  for n in names)
                if cpu:
                    print(f"| {name} | {state} | {statistics.median(cpu):.1f} | {statistics.median(rep):.0f} | {split} | "
                          f"{', '.join(f'{c:.1f}/{r}' for c, r in zip(cpu, rep))} |")


if __name__ == "__main__":
    main()

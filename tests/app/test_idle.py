"""The program at rest: with the panel's editor focused it sleeps, whatever the desktop says about
the caret's blinking, and the caret is still drawn; a key makes it blink again.

A busy idle program is seen as wake-ups: every time one of its threads (host and WebKit
processes) goes to sleep and is woken again counts one voluntary context switch. That is a
count of work asked for, not a time, so it holds on a loaded machine too. A program at rest
wakes a few times a second; a rendering loop wakes its threads hundreds of times."""
from __future__ import annotations

import os
import subprocess
import threading
import time
from pathlib import Path

from Xlib import X, display as xdisplay
from Xlib.ext import damage

from conftest import process_tree, wait_until
from test_widgets import new_note, panel_ready

# Voluntary context switches of all threads of all the program's processes over WINDOW_S
# seconds. At rest about 40 (the automation socket's poll included); WebKit's rendering loop
# for a caret told not to blink about 1 000.
WINDOW_S = 2.0
QUIET_WAKES = 200


def gtk_settings(app_env, **values) -> None:
    """The desktop's GTK settings as the fresh profile's settings.ini."""
    folder = app_env.config / "gtk-3.0"
    folder.mkdir(parents=True, exist_ok=True)
    lines = "".join(f"{k.replace('_', '-')}={v}\n" for k, v in values.items())
    (folder / "settings.ini").write_text("[Settings]\n" + lines)


def wakes(pids: list[int]) -> dict[str, int]:
    """Voluntary context switches so far, by thread."""
    out = {}
    for p in pids:
        try:
            tasks = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for t in tasks:
            try:
                status = Path(f"/proc/{p}/task/{t}/status").read_text()
            except OSError:
                continue
            fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
            out[f"{p}/{t} {fields['Name'].strip()}"] = int(fields["voluntary_ctxt_switches"])
    return out


def quiet_window(app, tries: int = 12) -> tuple[int, dict[str, int]]:
    """Wake-ups in the first window of WINDOW_S seconds that stays under QUIET_WAKES, or the
    fewest seen: the start's own work (storage, the first backup, the backdrop's images) may
    still be running in the first windows."""
    pids = process_tree(app.proc.pid)
    best: tuple[int, dict[str, int]] | None = None
    for _ in range(tries):
        before = wakes(pids)
        time.sleep(WINDOW_S)
        after = wakes(pids)
        by_thread = {k: after[k] - before[k] for k in after if k in before}
        total = sum(by_thread.values())
        if best is None or total < best[0]:
            best = (total, by_thread)
        if total < QUIET_WAKES:
            break
    return best


def focus_editor(app) -> None:
    """The panel's window active and its editor focused by the page, caret at the end."""
    assert app.request("main", "window.set_focus") == {"ok": None}
    wait_until(lambda: app.eval("main", "return document.hasFocus()"), message="panel focused")
    app.eval("main", "const ta = document.querySelector('textarea.input'); ta.focus();"
                     " ta.setSelectionRange(ta.value.length, ta.value.length); return true")


def busiest(by_thread: dict[str, int]) -> str:
    return ", ".join(f"{k}: {v}" for k, v in sorted(by_thread.items(), key=lambda kv: -kv[1])[:5])


def test_a_focused_editor_sleeps_when_the_desktop_wants_no_blinking(app_env, start_app):
    # What the speed benchmark's profile sets, and what a person who dislikes blinking sets.
    gtk_settings(app_env, gtk_cursor_blink="false")
    app = start_app()
    panel_ready(app)
    new_note(app, "# Тишина\nкурсор в конце")
    focus_editor(app)
    total, by_thread = quiet_window(app)
    assert total < QUIET_WAKES, f"{total} wake-ups in {WINDOW_S} s; busiest threads: {busiest(by_thread)}"


# ---- the caret ---------------------------------------------------------------------------------

def x_window(disp, title: str, geometry: dict):
    """The top-level X window with this title at the place and size the application reports."""
    for w in disp.screen().root.query_tree().children:
        try:
            name = w.get_full_text_property(disp.intern_atom("_NET_WM_NAME"), disp.intern_atom("UTF8_STRING"))
            g = w.get_geometry()
        except Exception:
            continue
        if name == title and (g.x, g.y, g.width, g.height) == (geometry["x"], geometry["y"], geometry["width"], geometry["height"]):
            return w
    raise AssertionError(f"no X window «{title}» at {geometry}")


class DamageCounter:
    """Counts the repaints of one X window (XDamage, each reported area taken as one)."""

    def __init__(self, display: str, title: str, geometry: dict):
        self.d = xdisplay.Display(display)
        self.d.damage_query_version()
        self.window = x_window(self.d, title, geometry)
        self.damage = self.window.damage_create(damage.DamageReportNonEmpty)
        self.d.sync()
        self.count = 0
        self.stop = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stop:
            if not self.d.pending_events():
                time.sleep(0.002)
                continue
            e = self.d.next_event()
            if e.type == self.d.extension_event.DamageNotify:
                self.count += 1
                self.d.damage_subtract(self.damage)
                self.d.flush()

    def over(self, seconds: float) -> int:
        start = self.count
        time.sleep(seconds)
        return self.count - start

    def close(self):
        self.stop = True
        self.thread.join(5)
        self.d.close()


def grab(app, box: dict) -> bytes:
    """The screen's pixels in `box` (root coordinates), 4 bytes each."""
    d = xdisplay.Display(app.env.env["DISPLAY"])
    try:
        return d.screen().root.get_image(box["x"], box["y"], box["width"], box["height"], X.ZPixmap, 0xFFFFFFFF).data
    finally:
        d.close()


def changed_box(a: bytes, b: bytes, width: int) -> tuple[int, int] | None:
    """Width and height of the part of two pictures that differs, or None."""
    xs, ys = [], []
    for i in range(0, min(len(a), len(b)), 4):
        if a[i:i + 3] != b[i:i + 3]:
            xs.append((i // 4) % width)
            ys.append((i // 4) // width)
    if not xs:
        return None
    return max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def xdotool(app, *args) -> None:
    subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": app.env.env["DISPLAY"]}, check=True, timeout=10)


def editor_with_a_quick_caret(app_env, start_app):
    """The panel with its editor focused by the page, the caret blinking 0.5 s a phase and
    resting 2 s after the last input; answers the app and the text area's box in root
    coordinates (no window manager: no frame around the panel)."""
    gtk_settings(app_env, gtk_cursor_blink="true", gtk_cursor_blink_time="1000", gtk_cursor_blink_timeout="2")
    app = start_app()
    panel_ready(app)
    new_note(app, "# Курсор\nстрока")
    focus_editor(app)
    panel = app.window("main")
    area = app.eval("main", "const r = document.querySelector('textarea.input').getBoundingClientRect();"
                            " return {x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width),"
                            " height: Math.round(r.height)}")
    return app, {"x": panel["x"] + area["x"], "y": panel["y"] + area["y"], "width": area["width"], "height": area["height"]}


def assert_caret_drawn(app, box: dict) -> None:
    """All that the editor's focus changes in its text area is one thin upright line."""
    shown = grab(app, box)
    app.eval("main", "document.querySelector('textarea.input').blur(); return true")
    time.sleep(0.5)
    caret = changed_box(shown, grab(app, box), box["width"])
    assert caret is not None, "no caret drawn in the resting editor"
    assert caret[0] <= 4 and 8 <= caret[1] <= 40, f"the focus changed an area of {caret} px, not a caret"


def test_the_resting_caret_is_drawn_and_a_key_makes_it_blink_again(app_env, start_app):
    app, box = editor_with_a_quick_caret(app_env, start_app)
    counter = DamageCounter(app.env.env["DISPLAY"], "Листорик", app.window("main"))
    try:
        xdotool(app, "type", "--delay", "80", "ab")
        wait_until(lambda: app.eval("main", "return document.querySelector('textarea.input').value.endsWith('ab')"),
                   message="typed into the editor")
        # Past the timeout the caret rests: the window is not repainted, and the process sleeps.
        time.sleep(3.0)
        assert counter.over(2.0) <= 1, "the caret still blinks after the timeout"
        total, by_thread = quiet_window(app, tries=3)
        assert total < QUIET_WAKES, f"{total} wake-ups at rest; busiest threads: {busiest(by_thread)}"
        assert_caret_drawn(app, box)

        # A key makes it blink again (a phase every 0.5 s, for 2 s).
        focus_editor(app)
        xdotool(app, "key", "Left")
        assert counter.over(1.8) >= 2, "the caret does not blink after a key"
    finally:
        counter.close()


def test_a_caret_the_page_started_rests_drawn_too(app_env, start_app):
    """No key or click to count the blinks from: the editor focused by the page (as at start,
    or on "Новая заметка") still rests after the timeout, with its caret drawn."""
    app, box = editor_with_a_quick_caret(app_env, start_app)
    counter = DamageCounter(app.env.env["DISPLAY"], "Листорик", app.window("main"))
    try:
        time.sleep(3.5)
        assert counter.over(2.0) <= 1, "the caret still blinks after the timeout"
    finally:
        counter.close()
    # Still the editor's, where it was.
    assert app.eval("main", "const ta = document.querySelector('textarea.input');"
                            " return document.activeElement === ta && ta.selectionStart === ta.value.length") is True
    assert_caret_drawn(app, box)

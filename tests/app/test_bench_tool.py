"""The key-to-frame tool of the speed benchmark (tools/bench/xlatency) against windows whose
painting the test controls: a frame must be the measured window's own repaint after the key,
never another window's, never the damage object's own start, never a frame that did not come."""
from __future__ import annotations

import os
import subprocess
import threading

import pytest
from Xlib import X, display as xdisplay

from conftest import BUILD, wait_until


@pytest.fixture(scope="module")
def xlatency():
    tool = BUILD / "xlatency"
    if not tool.exists():
        subprocess.run(["ninja", "-C", str(BUILD), "xlatency"], check=True, stdout=subprocess.DEVNULL)
    return tool


class Windows:
    """A window that repaints a box on every key press (while `answer` is set), and beside it
    another window that repaints all the time."""

    def __init__(self, name: str):
        self.answer = True
        self.stop = False
        self.d = xdisplay.Display(name)
        root = self.d.screen().root
        self.w = root.create_window(10, 10, 200, 100, 0, self.d.screen().root_depth,
                                    background_pixel=self.d.screen().white_pixel,
                                    event_mask=X.KeyPressMask | X.ExposureMask)
        self.gc = self.w.create_gc(foreground=self.d.screen().black_pixel)
        self.w.map()
        self.d.sync()
        wait_until(lambda: self.w.get_attributes().map_state == X.IsViewable, 10, message="window mapped")
        self.w.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.d.sync()
        self.other_d = xdisplay.Display(name)
        oroot = self.other_d.screen().root
        self.other = oroot.create_window(300, 10, 100, 100, 0, self.other_d.screen().root_depth,
                                         background_pixel=self.other_d.screen().white_pixel)
        self.ogc = self.other.create_gc(foreground=self.other_d.screen().black_pixel)
        self.other.map()
        self.other_d.sync()
        self.threads = [threading.Thread(target=self._answer_keys, daemon=True),
                        threading.Thread(target=self._paint_other, daemon=True)]
        for t in self.threads:
            t.start()

    def _answer_keys(self):
        n = 0
        while not self.stop:
            if not self.d.pending_events():
                threading.Event().wait(0.002)
                continue
            e = self.d.next_event()
            if e.type == X.KeyPress and self.answer:
                n += 1
                self.w.fill_rectangle(self.gc, (n * 7) % 180, 20, 6, 12)
                self.d.flush()

    def _paint_other(self):
        n = 0
        while not self.stop:
            n += 1
            self.other.fill_rectangle(self.ogc, n % 90, n % 90, 10, 10)
            self.other_d.flush()
            threading.Event().wait(0.02)

    def close(self):
        self.stop = True
        for t in self.threads:
            t.join(5)
        self.w.destroy()
        self.other.destroy()
        self.d.close()
        self.other_d.close()


@pytest.fixture
def windows(x_display):
    w = Windows(x_display)
    yield w
    w.close()


def run(tool, display, *args):
    r = subprocess.run([str(tool), *args], env={**os.environ, "DISPLAY": display}, capture_output=True, text=True,
                       timeout=60)
    assert r.returncode == 0, r.stderr
    return [line.split() for line in r.stdout.splitlines()]


def test_frames_are_the_measured_windows_own_repaints(xlatency, windows, x_display):
    wid = str(windows.w.id)
    # Nothing typed: another window painting beside it, and the damage object's creation
    # (which reports the whole window), are not repaints of this window.
    assert run(xlatency, x_display, "idle", wid, "500") == [["idle", "0"]]

    lines = run(xlatency, x_display, "keys", wid, "--count", "6", "--interval-ms", "60", "--text", "ab")
    keys = [line for line in lines if line[0] == "key"]
    assert len(keys) == 6 and lines[-1] == ["done", "0"]
    for _, _, ns, x, y, w, h, stray in keys:
        assert int(ns) > 0, "a key without its frame"
        # The box the window painted for the key, nothing larger and nothing else in between.
        assert (int(w), int(h)) == (6, 12) and int(y) == 20 and 0 <= int(x) < 200
        assert stray == "0"

    # A window that does not answer keys has no frames, however busy the screen is.
    windows.answer = False
    lines = run(xlatency, x_display, "keys", wid, "--count", "3", "--interval-ms", "60", "--timeout-ms", "300")
    assert [line[2] for line in lines if line[0] == "key"] == ["-1", "-1", "-1"]

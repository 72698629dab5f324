#!/usr/bin/python3
"""Idle cost of a focused editor: CPU of the program (host and WebKit processes) over 30 s
while the panel is shown with the caret in its editor and nobody types, measured from 12 s
after the last key (past the caret's blink timeout) and, for comparison, right after a key.

Run after a build, under an X display:  DISPLAY=:n scripts/bench-idle-caret.py [rounds] [noblink]
("noblink" starts the program with the desktop's gtk-cursor-blink set to false.)
Uses the test build's automation socket and the application tests' fixtures code.
"""
from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "app"))
import conftest as C  # noqa: E402

sys.path.insert(0, str(REPO / "scripts"))
from importlib import import_module  # noqa: E402

widgets_bench = import_module("bench-widgets")


def cpu_ms(pid: int, seconds: float) -> float:
    hz = os.sysconf("SC_CLK_TCK")
    a = widgets_bench.cpu_ticks(pid)
    time.sleep(seconds)
    return (widgets_bench.cpu_ticks(pid) - a) / hz * 1000


def main() -> None:
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    root = Path(tempfile.mkdtemp(prefix="listorik-bench-"))
    bus = C.DBusSession(root)
    env = C.AppEnv(root, os.environ["DISPLAY"], bus)
    if "noblink" in sys.argv[2:]:
        (env.config / "gtk-3.0").mkdir(parents=True, exist_ok=True)
        (env.config / "gtk-3.0" / "settings.ini").write_text("[Settings]\ngtk-cursor-blink=false\n")
    app = C.App(env)
    try:
        app.eval("main", "document.querySelector('.toolbar .primary').click(); return true")
        C.wait_until(lambda: app.eval("main", "return !!document.querySelector('textarea.input')"), 30, 0.1, "editor")
        wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Листорик$"],
                             capture_output=True, text=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=False, timeout=10)
        app.eval("main", "document.querySelector('textarea.input').focus(); return true")
        for _ in range(rounds):
            subprocess.run(["xdotool", "type", "--window", wid, "a"], check=False, timeout=10)
            time.sleep(0.5)
            active = cpu_ms(app.proc.pid, 9)
            time.sleep(3)
            idle = cpu_ms(app.proc.pid, 30)
            load = open("/proc/loadavg").read().split()[:3]
            print(f"first 9 s after a key: {active:.0f} ms; idle 30 s from 12.5 s after it: {idle:.0f} ms"
                  f" (load {' '.join(load)})", flush=True)
    finally:
        app.stop()
        bus.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()

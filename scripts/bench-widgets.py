#!/usr/bin/python3
"""Widget figures of the real program: memory with 0, 1, 5 and 10 widgets, the time from
"На стол" to the widget's painted note, and idle CPU with 5 widgets (panel hidden and shown).

Run after a build, under an X display:  DISPLAY=:n scripts/bench-widgets.py [WALLPAPER]
With a picture file given, the program runs as on a GNOME desktop with that picture as its
wallpaper (the widgets' glass shows it); without, there is no wallpaper (a bare X server).
Uses the test build's automation socket and the application tests' fixtures code.
"""
from __future__ import annotations

import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "app"))
import conftest as C  # noqa: E402


def pss_mib(pid: int) -> float:
    total = 0
    for p in C.process_tree(pid):
        try:
            for line in Path(f"/proc/{p}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def cpu_ticks(pid: int) -> int:
    total = 0
    for p in C.process_tree(pid):
        try:
            fields = Path(f"/proc/{p}/stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


MAKE_NOTES = """
  const ids = [];
  for (let i = 0; i < %d; i++) {
    document.querySelector('.toolbar .primary').click();
    await new Promise(r => setTimeout(r, 150));
    const ta = document.querySelector('textarea.input');
    ta.value = '# Заметка ' + i + '\\n- [ ] дело\\n- [x] сделано\\n`поле-' + i + '`';
    ta.dispatchEvent(new Event('input', {bubbles: true}));
    await new Promise(r => setTimeout(r, 500));
  }
  return true;
"""

OPEN_SELECTED = """
  const b = [...document.querySelectorAll('.editor-bar button')].find(b => b.textContent === 'На стол');
  b.click();
  return true;
"""


def main() -> None:
    root = Path(tempfile.mkdtemp(prefix="listorik-bench-"))
    bus = C.DBusSession(root)
    env = C.AppEnv(root, os.environ["DISPLAY"], bus)
    if len(sys.argv) > 1:
        picture = Path(sys.argv[1]).resolve()
        keyfile = env.config / "glib-2.0" / "settings" / "keyfile"
        keyfile.parent.mkdir(parents=True, exist_ok=True)
        keyfile.write_text(f"[org/gnome/desktop/background]\npicture-uri='{picture.as_uri()}'\n")
        env.env.update(GSETTINGS_BACKEND="keyfile", XDG_CURRENT_DESKTOP="GNOME")
    app = C.App(env)
    hz = os.sysconf("SC_CLK_TCK")
    lines = []
    try:
        app.eval("main", MAKE_NOTES % 10, timeout=60)
        time.sleep(3)
        lines.append(f"| panel alone | {pss_mib(app.proc.pid):.0f} MiB |")
        latencies = []
        items = app.eval("main", "return document.querySelectorAll('.list .item').length")
        for i in range(items):
            app.eval("main", f"document.querySelectorAll('.list .item')[{i}].click(); return 1")
            time.sleep(0.3)
            before = {w["label"] for w in app.windows()}
            t0 = time.monotonic()
            app.eval("main", OPEN_SELECTED)
            label = C.wait_until(lambda: next((w["label"] for w in app.windows() if w["label"] not in before), None),
                                 30, 0.01, "widget window")
            C.wait_until(lambda: app.eval(label, "return !!document.querySelector('.sticky-body input[type=checkbox]')"
                                                 " && await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))",
                                          timeout=5), 30, 0.01, "painted note")
            latencies.append((time.monotonic() - t0) * 1000)
            n = i + 1
            if n in (1, 5, 10):
                time.sleep(3)
                lines.append(f"| panel + {n} widget{'s' if n > 1 else ''} | {pss_mib(app.proc.pid):.0f} MiB |")
        # Idle CPU with 5 widgets: close the last five, then measure with the panel hidden and shown.
        for label in [w["label"] for w in app.windows() if w["label"].startswith("sticky-")][5:]:
            app.request("main", "window.close", label=label)
        cpu = {}
        for state, op in (("hidden", "window.hide"), ("shown", "window.show")):
            app.request("main", op, label="main")
            time.sleep(3)
            a = cpu_ticks(app.proc.pid)
            time.sleep(10)
            cpu[state] = (cpu_ticks(app.proc.pid) - a) / hz * 1000 / 10
        print("| state | PSS (host + WebKit processes) |\n|---|---|")
        print("\n".join(lines))
        print(f"\n\"На стол\" → painted note, {len(latencies)} widgets: median {statistics.median(latencies):.0f} ms, "
              f"min {min(latencies):.0f} ms, max {max(latencies):.0f} ms")
        print(f"\nIdle CPU with 5 widgets over 10 s: panel hidden {cpu['hidden']:.1f} ms/s, "
              f"panel shown {cpu['shown']:.1f} ms/s")
    finally:
        app.stop()
        bus.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()

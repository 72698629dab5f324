#!/bin/sh
# Start-up and memory benchmark: exec → first painted frame of the panel (median of 7, each
# with a fresh profile) next to Debian's gnote (exec → first window mapped), and the idle
# proportional set size (PSS) of the host with its WebKit processes. Writes nothing itself;
# prints a Markdown table to paste into docs/performance.md.
#   scripts/bench-startup.sh [runs]
set -eu
cd "$(dirname "$0")/.."
RUNS=${1:-7}

if ! command -v gnote >/dev/null 2>&1; then
  apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends gnote >/dev/null
fi

exec /usr/bin/python3 - "$RUNS" <<'PY'
import json, os, shutil, signal, socket, statistics, subprocess, sys, tempfile, time
from pathlib import Path

runs = int(sys.argv[1])
repo = Path.cwd()
app_bin = repo / "build" / "listorik-automation"

def free_display():
    n = 120
    while Path(f"/tmp/.X{n}-lock").exists() or Path(f"/tmp/.X11-unix/X{n}").exists():
        n += 1
    return n

n = free_display()
xvfb = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
while not Path(f"/tmp/.X11-unix/X{n}").exists():
    time.sleep(0.05)
display = f":{n}"

# One session bus for all runs, as a desktop session has one (its accessibility bus, started
# on first use, then stays up as it would on a desktop); a fresh profile for every run.
session_bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
session_address = session_bus.stdout.readline().strip()

class _NoBus:
    def terminate(self): pass
    def wait(self): pass

def fresh_env(root: Path):
    for d in ("config", "data", "cache", "home"):
        (root / d).mkdir(parents=True, exist_ok=True)
    bus, address = _NoBus(), session_address
    env = {"PATH": os.environ["PATH"], "DISPLAY": display, "DBUS_SESSION_BUS_ADDRESS": address,
           "NO_AT_BRIDGE": "1", "HOME": str(root / "home"), "XDG_CONFIG_HOME": str(root / "config"),
           "XDG_DATA_HOME": str(root / "data"), "XDG_CACHE_HOME": str(root / "cache"),
           "XDG_RUNTIME_DIR": str(root), "GSETTINGS_BACKEND": "memory",
           "LISTORIK_AUTOMATION_SOCKET": str(root / "a.sock")}
    return env, bus

def descendants(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            children = Path(f"/proc/{p}/task/{p}/children").read_text().split()
        except OSError:
            children = []
        todo.extend(int(c) for c in children)
    return out

def pss_kib(pid):
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0

def listorik_once(measure_memory=False):
    root = Path(tempfile.mkdtemp(prefix="listorik-bench-"))
    env, bus = fresh_env(root)
    sock_path = root / "a.sock"
    t0 = time.monotonic()
    proc = subprocess.Popen([str(app_bin)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    while not sock_path.exists():
        time.sleep(0.002)
    s = socket.socket(socket.AF_UNIX)
    while True:
        try:
            s.connect(str(sock_path)); break
        except OSError:
            time.sleep(0.002)
    f = s.makefile("rw")
    # The first frame with the panel's content: the root has rendered and two animation
    # frames have passed (the second runs after the first one was painted). The checks do not
    # wait inside the page: a script still waiting when the document is replaced never answers.
    def ev(script):
        f.write(json.dumps({"verb": "eval", "label": "main", "script": script}) + "\n"); f.flush()
        return json.loads(f.readline())
    ready = ("return document.location.href.startsWith('app://') && document.readyState !== 'loading' && "
             "!!document.getElementById('root')?.childElementCount;")
    while ev(ready).get("ok") is not True:
        time.sleep(0.002)
    ev("await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;")
    elapsed = time.monotonic() - t0
    memory = None
    if measure_memory:
        time.sleep(5)  # idle
        memory = sum(pss_kib(p) for p in descendants(proc.pid))
    s.close()
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
    bus.terminate(); bus.wait()
    shutil.rmtree(root, ignore_errors=True)
    return elapsed, memory

def gnote_once(measure_memory=False):
    root = Path(tempfile.mkdtemp(prefix="gnote-bench-"))
    env, bus = fresh_env(root)
    t0 = time.monotonic()
    proc = subprocess.Popen(["gnote"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(proc.pid)],
                   env=env, stdout=subprocess.DEVNULL, timeout=60)
    elapsed = time.monotonic() - t0
    memory = None
    if measure_memory:
        time.sleep(5)
        memory = sum(pss_kib(p) for p in descendants(proc.pid))
    os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
    bus.terminate(); bus.wait()
    shutil.rmtree(root, ignore_errors=True)
    return elapsed, memory

try:
    listorik_once()  # warm the page cache once; not counted
    gnote_once()
    lt = [listorik_once()[0] for _ in range(runs)]
    gt = [gnote_once()[0] for _ in range(runs)]
    lm = listorik_once(True)[1]
    gm = gnote_once(True)[1]
finally:
    session_bus.terminate()
    xvfb.terminate()

ms = lambda xs: f"{statistics.median(xs) * 1000:.0f} ms (min {min(xs) * 1000:.0f}, max {max(xs) * 1000:.0f})"
print(f"| program | start (median of {runs}) | idle PSS |")
print("|---|---|---|")
print(f"| Листорик: exec → first painted panel frame | {ms(lt)} | {lm / 1024:.0f} MiB (host + WebKit processes) |")
print(f"| gnote: exec → first window mapped | {ms(gt)} | {gm / 1024:.0f} MiB |")
PY

"""Fixtures for the application end-to-end tests.

Each test gets its own XDG folders and HOME, its own D-Bus session and its own instance of
the test build `listorik-automation`, driven through its automation socket. An X server is
started for the session unless DISPLAY is already set.
"""
from __future__ import annotations

import json
import os
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("LISTORIK_BUILD_DIR", REPO / "build"))
APP_BINARY = BUILD / "listorik-automation"
PLAIN_BINARY = BUILD / "listorik"
SETTINGS_DIR = "ru.listorik.app"


def wait_until(predicate, timeout=15.0, interval=0.05, message="condition"):
    """Polls `predicate` until it returns a truthy value; returns that value."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = predicate()
            if value:
                return value
        except Exception as e:  # the app may still be starting
            last_error = e
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {message}" + (f" (last error: {last_error})" if last_error else ""))


def process_tree(pid: int) -> list[int]:
    """The process and all its descendants (WebKit's processes of the program, say)."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            for t in os.listdir(f"/proc/{p}/task"):
                todo += [int(c) for c in Path(f"/proc/{p}/task/{t}/children").read_text().split()]
        except OSError:
            pass
    return out


def _free_display() -> int:
    for n in range(90, 200):
        if not Path(f"/tmp/.X{n}-lock").exists() and not Path(f"/tmp/.X11-unix/X{n}").exists():
            return n
    raise RuntimeError("no free X display number")


@pytest.fixture(scope="session")
def x_display():
    """The X display the tests use: $DISPLAY, or a private Xvfb."""
    if os.environ.get("DISPLAY"):
        yield os.environ["DISPLAY"]
        return
    n = _free_display()
    proc = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(lambda: Path(f"/tmp/.X11-unix/X{n}").exists(), 10, message="Xvfb")
    yield f":{n}"
    proc.terminate()
    proc.wait(10)


class DBusSession:
    """A private session bus, as a desktop session would have."""

    def __init__(self, workdir: Path):
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, cwd=workdir)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon gave no address")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class AppEnv:
    """Isolated folders and environment for one test's application instances."""

    def __init__(self, root: Path, display: str, bus: DBusSession):
        self.root = root
        self.config = root / "config"
        self.data = root / "data"
        self.cache = root / "cache"
        self.home = root / "home"
        for d in (self.config, self.data, self.cache, self.home):
            d.mkdir(parents=True, exist_ok=True)
        self.bus = bus
        self.socket_path = root / "automation.sock"
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": display,
            "DBUS_SESSION_BUS_ADDRESS": bus.address,
            "NO_AT_BRIDGE": "1",
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_RUNTIME_DIR": str(root),
            "HOME": str(self.home),
            "LANG": "C.UTF-8",
            "GSETTINGS_BACKEND": "memory",
            "LISTORIK_AUTOMATION_SOCKET": str(self.socket_path),
        }

    @property
    def settings_file(self) -> Path:
        return self.config / SETTINGS_DIR / "settings.json"

    def write_settings(self, text: str | bytes):
        self.settings_file.parent.mkdir(parents=True, exist_ok=True)
        data = text.encode() if isinstance(text, str) else text
        self.settings_file.write_bytes(data)


class AutomationClient:
    def __init__(self, path: Path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(str(path))
        self.file = self.sock.makefile("rw", encoding="utf-8")

    def call(self, verb: str, timeout: float = 20.0, **params):
        self.sock.settimeout(timeout)
        self.file.write(json.dumps({"verb": verb, **params}) + "\n")
        self.file.flush()
        line = self.file.readline()
        if not line:
            raise ConnectionError("automation socket closed")
        return json.loads(line)

    def close(self):
        try:
            self.file.close()
            self.sock.close()
        except OSError:
            pass


class ScriptError(AssertionError):
    pass


class App:
    """One running instance of the test build."""

    def __init__(self, env: AppEnv, binary: Path = APP_BINARY, args: list[str] | None = None):
        self.env = env
        if env.socket_path.exists():
            env.socket_path.unlink()
        self.log_path = env.root / f"app-{int(time.time() * 1000)}.log"
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([str(binary), *(args or [])], env=env.env, stdout=self.log, stderr=subprocess.STDOUT,
                                     cwd=env.home, start_new_session=True)
        self.client: AutomationClient | None = None
        try:
            self.client = wait_until(self._connect, 30, message="automation socket")
            self.wait_loaded("main")
        except Exception:
            self.stop()
            raise

    def _connect(self):
        if self.proc.poll() is not None:
            raise RuntimeError(f"application exited with {self.proc.returncode}: {self.read_log()}")
        if not self.env.socket_path.exists():
            return None
        return AutomationClient(self.env.socket_path)

    def read_log(self) -> str:
        self.log.flush()
        return self.log_path.read_text(errors="replace")

    # ---- automation verbs
    def eval(self, label: str, script: str, timeout: float = 20.0):
        """Runs `script` as the body of an async function in the window's document."""
        reply = self.client.call("eval", timeout=timeout, label=label, script=script)
        if "error" in reply:
            raise ScriptError(reply["error"])
        return reply["ok"]

    def windows(self) -> list[dict]:
        return self.client.call("windows")["ok"]

    def window(self, label: str) -> dict | None:
        return next((w for w in self.windows() if w["label"] == label), None)

    def close_request(self, label: str):
        reply = self.client.call("close_request", label=label)
        if "error" in reply:
            raise ScriptError(reply["error"])

    # ---- the document's own channel to the host
    def request(self, window: str, op: str, /, **params):
        """Sends one bridge request from the document in `window`; the parsed reply."""
        message = json.dumps({"op": op, **params})
        text = self.eval(window, f"return await window.webkit.messageHandlers.shell.postMessage({json.dumps(message)});")
        return json.loads(text)

    def invoke(self, label: str, cmd: str, args: dict | None = None):
        params = {"cmd": cmd}
        if args is not None:
            params["args"] = args
        return self.request(label, "invoke", **params)

    def wait_loaded(self, label: str, timeout: float = 30.0):
        wait_until(lambda: self.eval(label, "return document.readyState === 'complete' && !!window.__listorikShell;"),
                   timeout, message=f"document of {label}")

    def running(self) -> bool:
        return self.proc.poll() is None

    def stop(self, timeout: float = 10.0) -> int:
        if self.client:
            self.client.close()
            self.client = None
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)
        # The web processes are children of the application; none may outlive it.
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.log.close()
        return self.proc.returncode


@pytest.fixture
def app_env(tmp_path, x_display):
    """Isolated XDG folders, HOME and a private D-Bus session for one test."""
    bus = DBusSession(tmp_path)
    env = AppEnv(tmp_path, x_display, bus)
    yield env
    bus.stop()


@pytest.fixture
def start_app(app_env):
    """Starts instances of the test build in the test's environment; all are stopped after."""
    started: list[App] = []

    def start(binary: Path = APP_BINARY, args: list[str] | None = None) -> App:
        app = App(app_env, binary, args)
        started.append(app)
        return app

    yield start
    for app in started:
        app.stop()


@pytest.fixture
def app(start_app) -> App:
    """A running application with the default (missing) settings file."""
    return start_app()


@pytest.fixture
def watcher(app_env):
    """A tray host on the test's bus (see test_tray.py): with it the program has a tray, and a
    panel hidden by the start mode or by a test stays hidden."""
    from test_tray import TrayHost
    host = TrayHost(app_env.bus.address)
    host.start_watcher()
    yield host
    host.close()

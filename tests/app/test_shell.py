"""The application end to end: start, panel window, settings file, bridge, windows, assets."""
import json
import os
import subprocess
import time
from pathlib import Path

import pytest

from conftest import PLAIN_BINARY, App, ScriptError, process_tree, wait_until

DEFAULT_SETTINGS = {"startMode": "window", "collapseAfterCopy": False, "theme": "auto", "widgetsOnAllDesktops": True,
                    "newNoteShortcut": "Ctrl+Alt+N"}

WIDGET = {
    "label": "sticky-n1", "url": "index.html?sticky=n1", "title": "Заметка", "width": 320, "height": 380,
    "minWidth": 200, "minHeight": 36, "decorations": False, "transparent": True, "alwaysOnTop": True,
    "skipTaskbar": True, "resizable": True, "maximizable": False, "shadow": False,
}


def open_widget(app: App, **overrides):
    options = {**WIDGET, **overrides}
    assert app.request("main", "window.create", **options) == {"ok": None}
    wait_until(lambda: app.window(options["label"]), message="widget window")
    app.wait_loaded(options["label"])
    return options["label"]


# ---- start ------------------------------------------------------------------------------------

def test_without_settings_file_the_panel_is_shown(app, app_env):
    panel = wait_until(lambda: (w := app.window("main")) and w["visible"] and w, message="visible panel")
    assert panel["title"] == "Листорик"
    assert panel["decorated"] is True
    assert (panel["width"], panel["height"]) == (1100, 720)
    assert [w["label"] for w in app.windows()] == ["main"]
    # The settings folder exists from the first start on; the file only after set_settings.
    assert app_env.settings_file.parent.is_dir()
    assert not app_env.settings_file.exists()
    assert app.eval("main", "return [document.title, location.href]") == ["Листорик", "app://localhost/index.html"]


def test_widgets_start_mode_keeps_the_panel_hidden_but_running(app_env, start_app, watcher):
    app_env.write_settings('{"startMode": "widgets"}')
    app = start_app()
    watcher.wait_registration()  # the tray shows the item: the panel is not needed to reach it
    time.sleep(0.5)
    assert app.window("main")["visible"] is False
    # The hidden panel's document has loaded and answers.
    assert app.eval("main", "return document.getElementById('root') !== null && document.title") == "Листорик"
    assert app.invoke("main", "get_settings") == {"ok": {**DEFAULT_SETTINGS, "startMode": "widgets"}}


@pytest.mark.parametrize("text", [
    '{"startMode": "Widgets"}',
    '\ufeff{"startMode": "widgets"}',
    '{"startMode": "widgets", "start_mode": "widgets"}',
    '{"startMode": "widgets"} x',
])
def test_start_mode_other_than_exactly_widgets_shows_the_panel(app_env, start_app, text):
    app_env.write_settings(text)
    app = start_app()
    wait_until(lambda: app.window("main")["visible"], message="visible panel")


def test_a_settings_file_that_is_no_file_neither_blocks_the_start_nor_the_exit(app_env, start_app):
    # A folder, a pipe with no writer, an endless device: each reads as no file; the program
    # starts, answers, saves a change beside what it kept aside, and ends on SIGTERM.
    f = app_env.settings_file
    f.parent.mkdir(parents=True, exist_ok=True)
    for make in (lambda: (f / "inside").mkdir(parents=True), lambda: os.mkfifo(f), lambda: f.symlink_to("/dev/zero")):
        make()
        app = start_app()
        wait_until(lambda: app.window("main")["visible"], message="visible panel")
        assert app.invoke("main", "get_settings") == {"ok": DEFAULT_SETTINGS}
        assert app.invoke("main", "set_settings", {"settings": {**DEFAULT_SETTINGS, "theme": "dark"}}) == {"ok": None}
        assert f.is_file() and not f.is_symlink() and json.loads(f.read_text())["theme"] == "dark"
        assert app.stop() == 0
        kept = f.with_name("settings.json.bak")
        assert kept.is_symlink() or kept.is_dir() or kept.is_fifo()
        f.unlink()
        subprocess.run(["rm", "-rf", str(kept)], check=True)


def test_arguments_are_ignored(app_env, start_app):
    app = start_app(args=["--help", "--gapplication-service", "widgets", "/tmp/file.txt"])
    wait_until(lambda: app.window("main")["visible"], message="visible panel")
    assert [w["label"] for w in app.windows()] == ["main"]
    assert app.eval("main", "return location.href") == "app://localhost/index.html"


def test_close_request_hides_the_panel_and_the_process_stays(app):
    wait_until(lambda: app.window("main")["visible"], message="visible panel")
    app.eval("main", "window.__survivor = 42; return null;")
    app.close_request("main")
    wait_until(lambda: app.window("main")["visible"] is False, message="hidden panel")
    time.sleep(0.3)
    assert app.running()
    # Same document, state intact.
    assert app.eval("main", "return window.__survivor") == 42
    assert app.request("main", "window.show") == {"ok": None}
    assert app.window("main")["visible"] is True


def test_second_start_exits_and_brings_the_panel_forward(app_env, start_app, watcher):
    app_env.write_settings('{"startMode": "widgets"}')
    app = start_app()
    watcher.wait_registration()
    assert app.window("main")["visible"] is False
    second = subprocess.run([str(PLAIN_BINARY)], env={**app_env.env, "LISTORIK_AUTOMATION_SOCKET": ""},
                            timeout=30, capture_output=True)
    assert second.returncode == 0, second.stderr
    wait_until(lambda: app.window("main")["visible"], message="panel shown by the second start")
    assert [w["label"] for w in app.windows()] == ["main"]
    assert app.running()


def test_terminate_exits_cleanly_after_flushing(app):
    app.eval("main", """
        window.__listorikShell.flush = async () => { localStorage.setItem('flushed-at-exit', 'yes'); };
        return null;""")
    assert app.stop() == 0
    again = App(app.env)
    try:
        assert again.eval("main", "return localStorage.getItem('flushed-at-exit')") == "yes"
    finally:
        again.stop()


# ---- settings commands ---------------------------------------------------------------------

FONT_STACKS = {
    "--font-ui": ["-apple-system", "Segoe UI Variable Text", "Segoe UI", "Roboto", "sans-serif"],
    "--font-edit": ["Cascadia Mono", "Consolas", "ui-monospace", "monospace"],
    "--font-code": ["Consolas", "ui-monospace", "monospace"],
}
GENERIC = {"serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui"}


def installed(family: str) -> bool:
    return bool(subprocess.run(["fc-list", f":family={family}", "family"], capture_output=True, text=True).stdout.strip())


def test_documents_get_font_stacks_without_the_families_this_desktop_lacks(app):
    # Every named family that is not installed costs the engine a font lookup per size and
    # weight; the stacks each document sees name only the installed ones, in their order.
    expected = {prop: [f for f in stack if f in GENERIC or installed(f)] for prop, stack in FONT_STACKS.items()}
    read = "const cs = getComputedStyle(document.documentElement); return %s.map((p) => cs.getPropertyValue(p));" % (
        json.dumps(list(FONT_STACKS)))

    def stacks(label):
        values = app.eval(label, read)
        return {p: [f.strip().strip('"\'') for f in v.split(",")] for p, v in zip(FONT_STACKS, values)}

    assert stacks("main") == expected
    assert stacks(open_widget(app)) == expected


def test_set_settings_writes_the_file_and_get_settings_reads_it(app, app_env):
    assert app.invoke("main", "get_settings") == {"ok": DEFAULT_SETTINGS}
    reply = app.invoke("main", "set_settings",
                       {"settings": {"startMode": "widgets", "collapseAfterCopy": True, "theme": "dark"}})
    assert reply == {"ok": None}
    assert app_env.settings_file.read_bytes() == (
        b'{\n  "startMode": "widgets",\n  "collapseAfterCopy": true,\n  "theme": "dark",\n'
        b'  "widgetsOnAllDesktops": true,\n  "newNoteShortcut": "Ctrl+Alt+N"\n}')
    assert app.invoke("main", "get_settings") == {
        "ok": {"startMode": "widgets", "collapseAfterCopy": True, "theme": "dark", "widgetsOnAllDesktops": True,
               "newNoteShortcut": "Ctrl+Alt+N"}}

    # Partial settings are stored as they arrive; the next read applies the defaults.
    assert app.invoke("main", "set_settings", {"settings": {"theme": "light"}}) == {"ok": None}
    assert app_env.settings_file.read_bytes() == (
        b'{\n  "startMode": "",\n  "collapseAfterCopy": false,\n  "theme": "light",\n'
        b'  "widgetsOnAllDesktops": true,\n  "newNoteShortcut": "Ctrl+Alt+N"\n}')
    assert app.invoke("main", "get_settings") == {"ok": {**DEFAULT_SETTINGS, "theme": "light"}}

    # Another window reads the new values at once.
    label = open_widget(app)
    assert app.invoke(label, "get_settings") == {"ok": {**DEFAULT_SETTINGS, "theme": "light"}}


def test_bad_settings_argument_is_rejected_and_the_file_kept(app, app_env):
    assert app.invoke("main", "set_settings", {"settings": {"theme": "dark"}}) == {"ok": None}
    before = app_env.settings_file.read_bytes()
    for args in [{}, {"settings": 5}, {"settings": {"collapseAfterCopy": "yes"}},
                 {"settings": {"startMode": "window", "start_mode": "widgets"}}]:
        reply = app.invoke("main", "set_settings", args)
        assert "`settings`" in reply["error"] and "set_settings" in reply["error"], reply
    assert app_env.settings_file.read_bytes() == before


def test_unknown_command_and_malformed_messages_answer_errors(app):
    reply = app.invoke("main", "get_setting")
    assert "не существует" in reply["error"]
    assert "get_setting" in reply["error"]
    for raw in ['"{bad"', '"[1,2]"', '"{}"', '"{\\"op\\": 5}"',
                '"{\\"op\\":\\"invoke\\",\\"cmd\\":\\"get_settings\\",\\"cmd\\":\\"x\\"}"']:
        text = app.eval("main", f"return await window.webkit.messageHandlers.shell.postMessage({raw});")
        assert "error" in json.loads(text), raw
    # The channel still works afterwards.
    assert app.invoke("main", "get_settings") == {"ok": DEFAULT_SETTINGS}


# ---- windows, permissions and events -----------------------------------------------------------

def test_widget_window_gets_its_options_and_its_own_identity(app):
    label = open_widget(app, x=100, y=120)
    w = wait_until(lambda: (w := app.window(label)) and w["visible"] and w, message="widget visible")
    assert w["title"] == "Заметка"
    assert w["decorated"] is False and w["skipTaskbar"] is True and w["keepAbove"] is True
    assert (w["width"], w["height"]) == (320, 380)
    assert app.eval(label, "return location.href") == "app://localhost/index.html?sticky=n1"
    # Each document acts as its own window, whatever it names: no label → the caller.
    assert app.request(label, "window.inner_size") == {"ok": {"width": 320, "height": 380}}
    assert app.request("main", "window.inner_size") == {"ok": {"width": 1100, "height": 720}}
    assert sorted(app.request(label, "window.list")["ok"]) == ["main", label]
    assert app.request("main", "window.create", **WIDGET)["error"]  # the label is taken


def test_a_title_from_a_document_becomes_one_line_of_at_most_200_characters(app):
    label = open_widget(app, title="Первая\nвторая\t\u0000" + "я" * 300)
    # Line break, tab and NUL are spaces; 199 characters and "…".
    assert app.window(label)["title"] == "Первая вторая  " + "я" * 184 + "…"


def test_permissions_refuse_unlisted_operations(app):
    label = open_widget(app)
    for caller in ("main", label):
        for op in ("window.unminimize", "window.set_title", "window.maximize"):
            reply = app.request(caller, op)
            assert reply["error"] == f"операция «{op}» запрещена для этого окна", reply
        assert app.request(caller, "window.set_size", label=label, width=300, height=200) == {"ok": None}
        assert app.request(caller, "window.set_always_on_top", label=label, value=False) == {"ok": None}
    wait_until(lambda: app.window(label)["width"] == 300, message="resized widget")
    assert app.window(label)["keepAbove"] is False
    # Host commands are not permission-checked, from either window.
    for caller in ("main", label):
        assert app.invoke(caller, "apply_window_effect") == {"ok": None}
        assert app.invoke(caller, "round_window_corners") == {"ok": None}


def test_a_window_outside_the_permission_list_cannot_be_created(app):
    # Such a window could do nothing through the shell; it is not made at all.
    for caller_label in ("helper", "Main", "sticky"):
        reply = app.request("main", "window.create", **{**WIDGET, "label": caller_label})
        assert reply == {"error": f"окно с меткой «{caller_label}» создать нельзя"}
    assert app.request("main", "window.list") == {"ok": ["main"]}
    assert [w["label"] for w in app.windows()] == ["main"]


def test_events_reach_listening_documents_only(app):
    label = open_widget(app)
    subscribe = """
        window.__got = [];
        const orig = window.__listorikShell.dispatch;
        window.__listorikShell.dispatch = (e, p) => { window.__got.push([e, p]); orig(e, p); };
        return await window.webkit.messageHandlers.shell.postMessage(JSON.stringify({op: 'event.listen', event: 'ping'}));"""
    assert json.loads(app.eval(label, subscribe)) == {"ok": None}
    app.eval("main", "window.__got = []; const o = window.__listorikShell.dispatch;"
                     "window.__listorikShell.dispatch = (e, p) => { window.__got.push([e, p]); o(e, p); }; return null;")
    assert app.request("main", "event.emit_to", target="main", event="ping", payload=1) == {"ok": None}
    assert app.request("main", "event.emit", event="ping", payload={"n": 2}) == {"ok": None}
    assert app.request("main", "event.emit_to", target=label, event="ping", payload="три") == {"ok": None}
    wait_until(lambda: len(app.eval(label, "return window.__got")) == 2, message="events in the widget")
    assert app.eval(label, "return window.__got") == [["ping", {"n": 2}], ["ping", "три"]]
    assert app.eval("main", "return window.__got") == []  # main never subscribed
    assert app.request("main", "event.emit_to", target="nobody", event="ping")["error"]


def test_window_moved_event_goes_to_its_own_document(app):
    label = open_widget(app, x=50, y=60)
    app.eval(label, """
        window.__moves = [];
        const o = window.__listorikShell.dispatch;
        window.__listorikShell.dispatch = (e, p) => { if (e === 'window:moved') window.__moves.push(p); o(e, p); };
        return await window.webkit.messageHandlers.shell.postMessage(JSON.stringify({op: 'event.listen', event: 'window:moved'}));""")
    assert app.request("main", "window.set_position", label=label, x=400, y=300) == {"ok": None}
    wait_until(lambda: {"x": 400, "y": 300} in app.eval(label, "return window.__moves"), message="moved event")
    assert app.request(label, "window.outer_position") == {"ok": {"x": 400, "y": 300}}


def test_closing_a_widget_lets_its_document_flush_first(app):
    label = open_widget(app)
    app.eval(label, """
        window.__listorikShell.flush = () => new Promise(r => setTimeout(() => {
            localStorage.setItem('widget-flushed', 'yes'); r(null); }, 200));
        return null;""")
    assert app.request("main", "window.close", label=label) == {"ok": None}
    wait_until(lambda: app.window(label) is None, message="widget closed")
    assert app.eval("main", "return localStorage.getItem('widget-flushed')") == "yes"
    assert app.window("main") is not None


def test_a_widget_closes_itself_and_only_itself(app):
    label = open_widget(app)
    other = open_widget(app, label="sticky-n2", url="index.html?sticky=n2")
    app.eval(label, "window.webkit.messageHandlers.shell.postMessage(JSON.stringify({op: 'window.close'})); return null;")
    wait_until(lambda: app.window(label) is None, message="widget closed")
    assert sorted(w["label"] for w in app.windows()) == ["main", other]


# ---- origin, navigation and assets ----------------------------------------------------------

def test_pages_cannot_navigate_away_or_open_windows(app):
    app.eval("main", "window.__marker = 'still here'; return null;")
    app.eval("main", "location.href = 'https://example.org/'; return null;")
    app.eval("main", "const a = document.createElement('a'); a.href = 'file:///etc/passwd'; document.body.append(a); a.click(); return null;")
    opened = app.eval("main", "return window.open('app://localhost/index.html') === null;")
    time.sleep(1.0)
    assert app.eval("main", "return [location.href, window.__marker]") == ["app://localhost/index.html", "still here"]
    assert opened is True
    assert [w["label"] for w in app.windows()] == ["main"]


def test_content_security_policy_blocks_inline_code(app):
    result = app.eval("main", """
        const s = document.createElement('script');
        s.textContent = 'window.__inline = 1';
        document.head.append(s);
        let evalBlocked = false;
        try { window.eval('1'); } catch (e) { evalBlocked = true; }
        const img = document.createElement('img');
        img.setAttribute('onerror', 'window.__handler = 1');
        img.src = 'app://localhost/missing.png';
        document.body.append(img);
        await new Promise(r => setTimeout(r, 300));
        return [window.__inline ?? null, evalBlocked, window.__handler ?? null];""")
    assert result == [None, True, None]


def test_assets_are_served_with_types_and_fallbacks(app):
    result = app.eval("main", """
        const out = {};
        for (const p of ['/', '/favicon.svg', '/assets/no-such-module.js', '/deep/er/path', '/index.html?sticky=x']) {
            const r = await fetch(p);
            const body = await r.text();
            out[p] = [r.status, r.headers.get('content-type'), body.includes('<div id="root">'),
                      (r.headers.get('content-security-policy') || '').includes("script-src 'self'")];
        }
        const scripts = [...document.querySelectorAll('script[type=module]')].map(s => s.getAttribute('src'));
        const css = [...document.querySelectorAll('link[rel=stylesheet]')].map(s => s.getAttribute('href'));
        const js = await fetch(scripts[0]);
        const st = await fetch(css[0]);
        out.script = [js.status, js.headers.get('content-type'), scripts[0].startsWith('/assets/')];
        out.style = [st.status, st.headers.get('content-type'), css[0].startsWith('/assets/')];
        return out;""")
    assert result["/"] == [200, "text/html", True, True]
    assert result["/favicon.svg"][:3] == [200, "image/svg+xml", False]
    assert result["/assets/no-such-module.js"] == [200, "text/html", True, True]
    assert result["/deep/er/path"] == [200, "text/html", True, True]
    assert result["/index.html?sticky=x"] == [200, "text/html", True, True]
    assert result["script"] == [200, "text/javascript", True]
    assert result["style"] == [200, "text/css", True]


def test_storage_is_shared_between_windows_and_kept_across_restarts(app_env, start_app):
    app = start_app()
    label = open_widget(app)
    app.eval(label, "localStorage.setItem('shared-key', 'from widget'); return null;")
    assert app.eval("main", "return localStorage.getItem('shared-key')") == "from widget"
    app.stop()
    again = start_app()
    assert again.eval("main", "return [localStorage.getItem('shared-key'), crypto.randomUUID().length, isSecureContext]") == [
        "from widget", 36, True]
    assert (app_env.data / "ru.listorik.app" / "webview").is_dir()


# ---- autostart -----------------------------------------------------------------------------------

def test_autostart_entry_is_written_queried_and_removed(app, app_env):
    entry = app_env.config / "autostart" / "ru.listorik.app.desktop"
    assert app.request("main", "autostart.is_enabled") == {"ok": False}
    assert app.request("main", "autostart.enable") == {"ok": None}
    text = entry.read_text()
    assert "Name=Листорик" in text
    assert f'Exec="{os.path.realpath(app.proc.args[0])}"' in text, text
    assert app.request("main", "autostart.is_enabled") == {"ok": True}
    entry.write_text(text + "Hidden=true\n")
    assert app.request("main", "autostart.is_enabled") == {"ok": False}
    entry.write_text(text.replace("X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=false"))
    assert app.request("main", "autostart.is_enabled") == {"ok": False}
    assert app.request("main", "autostart.disable") == {"ok": None}
    assert not entry.exists()
    assert app.request("main", "autostart.disable") == {"ok": None}  # already off: still fine


def write_desktop_settings(app_env, text: str):
    """Desktop preferences through GSettings' key-file backend, as a desktop would store them."""
    app_env.env["GSETTINGS_BACKEND"] = "keyfile"
    path = app_env.config / "glib-2.0" / "settings" / "keyfile"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return path


def glass_picture(reply: dict, folder) -> tuple[str, tuple[int, int], list[tuple[int, int, int]]]:
    """The answered image's type, size and colours at the left edge, the middle and the right
    edge of its middle row, read back by ImageMagick."""
    import base64
    head, _, data = reply["ok"].partition(";base64,")
    path = folder / "answer"
    path.write_bytes(base64.b64decode(data))
    size = subprocess.run(["identify", "-format", "%w %h", str(path)], capture_output=True, text=True, check=True).stdout
    w, h = map(int, size.split())
    colours = []
    for x in (0, w // 2, w - 1):
        text = subprocess.run(["convert", str(path), "-format", f"%[fx:int(255*p{{{x},{h // 2}}}.r)] "
                               f"%[fx:int(255*p{{{x},{h // 2}}}.g)] %[fx:int(255*p{{{x},{h // 2}}}.b)]", "info:"],
                              capture_output=True, text=True, check=True).stdout
        colours.append(tuple(map(int, text.split())))
    return head, (w, h), colours


def test_wallpaper_is_answered_small_and_blurred_for_the_glass(app_env, start_app):
    # Half red, half blue, twice as wide as the screen's shape: covered, the sides are cut.
    picture = app_env.root / "Обои.PNG"
    subprocess.run(["convert", "-size", "640x200", "xc:red", "-fill", "blue", "-draw", "rectangle 320,0 640,200",
                    str(picture)], check=True)
    dark = app_env.root / "dark.jpg"
    subprocess.run(["convert", "-size", "64x40", "xc:lime", str(dark)], check=True)
    keyfile = write_desktop_settings(app_env, (
        "[org/gnome/desktop/background]\n"
        f"picture-uri='{picture.as_uri()}'\n"
        f"picture-uri-dark='{dark.as_uri()}'\n"))
    app = start_app()
    head, size, (left, middle, right) = glass_picture(app.invoke("main", "desktop_wallpaper"), app_env.root)
    # The screen is 1600 × 1000: an eighth of it.
    assert (head, size) == ("data:image/jpeg", (200, 125))
    assert left[0] > 200 and left[2] < 50 and right[2] > 200 and right[0] < 50, (left, right)
    # Blurred: the border between the halves is a blend, not a step.
    assert 60 < middle[0] < 200 and 60 < middle[2] < 200, middle

    # A desktop that prefers dark uses the dark picture.
    keyfile.write_text(keyfile.read_text() + "\n[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n")
    wait_until(lambda: app.request("main", "window.theme") == {"ok": "dark"}, message="dark preference")
    _, size, colours = glass_picture(app.invoke("main", "desktop_wallpaper"), app_env.root)
    assert size == (200, 125) and all(c[1] > 200 and c[0] < 50 for c in colours), colours

    # Not a picture: said so, with the path.
    dark.write_bytes(b"\xff\xd8\xffdark")
    assert app.invoke("main", "desktop_wallpaper") == {"error": f"{dark}: не удалось прочитать изображение"}
    # Deleted after it was set: the error starts with the path.
    dark.unlink()
    reply = app.invoke("main", "desktop_wallpaper")
    assert reply["error"].startswith(f"{dark}: "), reply


def test_no_wallpaper_picture_is_an_error(app_env, start_app):
    write_desktop_settings(app_env, "[org/gnome/desktop/background]\npicture-uri=''\n")
    app = start_app()
    assert app.invoke("main", "desktop_wallpaper") == {"error": "обои не заданы"}


def test_theme_change_reaches_listening_documents(app_env, start_app):
    keyfile = write_desktop_settings(app_env, "[org/gnome/desktop/interface]\ncolor-scheme='prefer-light'\n")
    app = start_app()
    label = open_widget(app)
    assert app.request(label, "window.theme") == {"ok": "light"}
    app.eval(label, """
        window.__themes = [];
        const o = window.__listorikShell.dispatch;
        window.__listorikShell.dispatch = (e, p) => { if (e === 'window:theme-changed') window.__themes.push(p); o(e, p); };
        return await window.webkit.messageHandlers.shell.postMessage(JSON.stringify({op: 'event.listen', event: 'window:theme-changed'}));""")
    keyfile.write_text("[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n")
    wait_until(lambda: "dark" in app.eval(label, "return window.__themes"), message="theme-changed event")
    assert app.request("main", "window.theme") == {"ok": "dark"}


def test_theme_and_monitor_queries(app):
    assert app.request("main", "window.theme")["ok"] in ("light", "dark")
    monitor = app.request("main", "window.current_monitor")["ok"]
    assert monitor == {"x": 0, "y": 0, "width": 1600, "height": 1000, "scaleFactor": 1.0} or monitor["width"] > 0
    assert app.request("main", "window.scale_factor") == {"ok": 1.0}


def web_processes(app: App) -> list[int]:
    return [p for p in process_tree(app.proc.pid)
            if "WebKitWebProcess" in open(f"/proc/{p}/cmdline", "rb").read().decode(errors="replace")]


def test_a_crashed_web_process_is_replaced_and_the_documents_reloaded(app):
    label = open_widget(app)
    app.eval("main", "window.__before_crash = true; return null;")
    web = web_processes(app)
    assert len(web) == 1, "panel and widget share one web process"
    dark = {**DEFAULT_SETTINGS, "theme": "dark"}
    assert app.invoke("main", "set_settings", {"settings": dark}) == {"ok": None}
    os.kill(web[0], 9)
    # Both documents come back (reloaded: the page's own state is gone), and the bridge works.
    for w in ("main", label):
        wait_until(lambda: app.eval(w, "return document.readyState === 'complete' && !!window.__listorikShell "
                                       "&& !window.__before_crash"), 30, message=f"reloaded {w}")
        # The record a reloaded document starts from is the one of now, not of its first start.
        assert app.eval(w, "return window.__listorikBoot.settings.theme") == "dark"
    assert app.invoke(label, "get_settings") == {"ok": dark}
    assert app.running()


@pytest.mark.parametrize("painting, renderer_off", [("software", True), ("hardware", False)])
def test_software_painting_leaves_the_dma_buf_renderer_and_its_gl_context_out(app_env, start_app, painting,
                                                                                renderer_off):
    # With it on, the host brought up a GL context (Mesa's software rasteriser, its threads
    # named "llvmpipe-N") for views that never use it. The GPU path keeps it.
    app_env.env["LISTORIK_RENDERING"] = painting
    app = start_app()
    app.wait_loaded("main")
    web = web_processes(app)
    assert len(web) == 1
    environ = open(f"/proc/{web[0]}/environ", "rb").read().split(b"\0")
    assert (b"WEBKIT_DISABLE_DMABUF_RENDERER=1" in environ) == renderer_off
    if renderer_off:
        threads = []
        for t in os.listdir(f"/proc/{app.proc.pid}/task"):
            try:
                threads.append(Path(f"/proc/{app.proc.pid}/task/{t}/comm").read_text().strip())
            except FileNotFoundError:
                pass  # a thread that ended meanwhile
        assert not [t for t in threads if t.startswith("llvmpipe")], threads
    # That the views still paint with it off, panel and translucent widgets alike, is what the
    # screenshot tests (test_widgets.py) read back from the X server.


def test_closing_the_panel_from_a_document_only_hides_it(app, watcher):
    watcher.wait_registration()
    wait_until(lambda: app.window("main")["visible"], message="visible panel")
    label = open_widget(app)
    assert app.request(label, "window.close", label="main") == {"ok": None}
    assert app.window("main")["visible"] is False
    assert app.eval("main", "return document.title") == "Листорик"


# ---- hostile messages and geometry ----------------------------------------------------------------

POST = "window.webkit.messageHandlers.shell.postMessage"


def test_hostile_messages_and_geometry_are_refused_and_the_host_keeps_answering(app):
    label = open_widget(app)
    # A listener in the widget: an accepted payload would be dumped onward into its document.
    assert json.loads(app.eval(label, f"return await {POST}(JSON.stringify({{op: 'event.listen', event: 'deep'}}));")) \
        == {"ok": None}
    deep = "'['.repeat(100000) + ']'.repeat(100000)"
    for template in ('{"op":"event.emit","event":"deep","payload":@}',
                     '{"op":"invoke","cmd":"set_settings","args":{"settings":{"theme":"dark","x":@}}}'):
        reply = json.loads(app.eval("main", f"return await {POST}({json.dumps(template)}.replace('@', {deep}));"))
        assert "вложенность JSON глубже 64 уровней" in reply["error"], reply
    big = "'\"' + 'x'.repeat(9 * 1024 * 1024) + '\"'"
    reply = json.loads(app.eval("main", f"""return await {POST}('{{"op":"event.emit","event":"deep","payload":' + {big} + '}}');"""))
    assert "сообщение больше 8 МиБ" in reply["error"], reply
    # Only JSON text is read; an object is not walked.
    reply = json.loads(app.eval("main", f"return await {POST}({{op: 'window.list'}});"))
    assert "строкой JSON" in reply["error"], reply

    before = app.window(label)
    for op, params in [("window.set_size", {"width": 40000, "height": 40000}),
                       ("window.set_size", {"width": 1e10, "height": 380}),
                       ("window.set_size", {"width": -5, "height": 380}),
                       ("window.set_position", {"x": 1e10, "y": 0}),
                       ("window.set_position", {"x": 0, "y": -40000})]:
        reply = app.request("main", op, label=label, **params)
        assert reply.get("error") in ("недопустимый размер окна", "недопустимое положение окна"), (op, params, reply)
    for bad in ({"width": 99999}, {"height": 40000}, {"minWidth": 99999}, {"x": 1e10, "y": 0}, {"width": -1}):
        reply = app.request("main", "window.create", **{**WIDGET, "label": "sticky-n2", **bad})
        assert "error" in reply, (bad, reply)
    assert app.window(label)["width"] == before["width"] and app.window(label)["height"] == before["height"]
    # Larger than the monitor but real: fitted to its work area.
    assert app.request("main", "window.set_size", label=label, width=5000, height=5000) == {"ok": None}
    wait_until(lambda: app.window(label)["width"] > before["width"], message="widget enlarged")
    w = app.window(label)
    assert w["width"] <= 1600 and w["height"] <= 1000, w

    # The host still answers every window, and the refused set_settings wrote nothing.
    assert app.invoke(label, "get_settings") == {"ok": DEFAULT_SETTINGS}
    assert sorted(app.request("main", "window.list")["ok"]) == ["main", label]
    assert app.running()


def test_the_automation_channel_answers_bad_requests_and_reads_on(app):
    import socket
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(str(app.env.socket_path))
    s.settimeout(30)
    replies = s.makefile("rb")

    def send(raw: bytes) -> dict:
        s.sendall(raw + b"\n")
        return json.loads(replies.readline())

    deep = b'{"verb":"windows","x":' + b"[" * 100000 + b"]" * 100000 + b"}"
    for raw, expected in [
        (b'{"verb":"eval","label":"main","script":"' + b"x" * (9 * 1024 * 1024) + b'"}', "сообщение больше 8 МиБ"),
        (deep, "вложенность JSON глубже 64 уровней"),
        (b"not json", "parse error"),
        (b'{"verb":"pid","verb":"windows"}', "повторяющийся ключ"),
        (b'{"verb":"\xff\xfe"}', "ill-formed UTF-8"),
        (b'{"verb":5}', "type must be string"),
        (b"[1,2]", "a request is a JSON object"),
    ]:
        reply = send(raw)
        assert expected in reply.get("error", ""), (raw[:40], reply)
        # Each bad request is answered once, and the same connection goes on working.
        assert send(b'{"verb":"pid"}') == {"ok": app.proc.pid}
    s.close()
    assert app.running()
    assert app.eval("main", "return 'still here';") == "still here"


def test_a_client_leaving_while_its_eval_is_pending_does_not_break_the_channel(app):
    import socket
    for _ in range(3):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(str(app.env.socket_path))
        s.sendall((json.dumps({"verb": "eval", "label": "main",
                               "script": "await new Promise(r => setTimeout(r, 500)); return 'late';"}) + "\n").encode())
        s.close()
    # The answers find their clients gone; the program and the channel carry on.
    time.sleep(1.5)
    assert app.running()
    assert app.eval("main", "await new Promise(r => setTimeout(r, 100)); return 'still here';") == "still here"


def test_windows_carry_the_class_the_launcher_entry_names(app):
    # Docks match windows to the launcher (and its icon) by WM_CLASS = StartupWMClass.
    entry = (Path(__file__).resolve().parents[2] / "data" / "ru.listorik.app.desktop").read_text()
    wm_class = next(line.split("=", 1)[1] for line in entry.splitlines() if line.startswith("StartupWMClass="))
    wait_until(lambda: app.window("main")["visible"], message="visible panel")
    env = {**os.environ, "DISPLAY": app.env.env["DISPLAY"]}
    pid = app.client.call("pid")["ok"]
    ids = subprocess.run(["xdotool", "search", "--pid", str(pid), "--name", "^Листорик$"], env=env,
                         capture_output=True, text=True).stdout.split()
    assert ids, "no panel window"
    classes = {subprocess.run(["xprop", "-id", i, "WM_CLASS"], env=env, capture_output=True, text=True).stdout.strip()
               for i in ids}
    assert f'WM_CLASS(STRING) = "{wm_class}", "{wm_class}"' in classes, classes

"""Desktop widgets in the real application: opening and closing them from the panel, their
windows' options, stored geometry, collapse and pin, restoring after a restart, the tray's
commands, edits travelling between a widget and the panel, and what a widget looks like."""
import json
import os
import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import REPO, App, wait_until

ARTIFACTS = REPO / "test-artifacts"

# ---- helpers shared with test_panel_app.py ------------------------------------------------------

# Reads every record of the note database. A database that does not exist yet is not created
# here with an empty schema (that would break the application's own upgrade): the open aborts.
# With `through_frame` the records are read through a frame made for the purpose, for tests in
# which the document's own database connection is the thing under test and may be dead.
def read_store(through_frame: bool = False) -> str:
    factory = "frame.contentWindow.indexedDB" if through_frame else "indexedDB"
    read = """
const db = await new Promise((resolve, reject) => {
  const r = %s.open('pelmar', 1);
  r.onupgradeneeded = () => r.transaction.abort();
  r.onsuccess = () => resolve(r.result);
  r.onerror = () => reject(r.error);
});
try {
  return await new Promise((resolve, reject) => {
    const r = db.transaction('notes').objectStore('notes').getAll();
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
} finally {
  db.close();
}
""" % factory
    if not through_frame:
        return read
    return """
const frame = document.createElement('iframe');
frame.style.display = 'none';
document.body.appendChild(frame);
try {%s} finally {
  frame.remove();
}
""" % read


READ_STORE = read_store()

# Stamps a note deleted straight in the database, as the panel's delete would, but without the
# panel taking its widget off the desktop first.
SOFT_DELETE = """
const id = %s;
const db = await new Promise((resolve, reject) => {
  const r = indexedDB.open('pelmar', 1);
  r.onsuccess = () => resolve(r.result);
  r.onerror = () => reject(r.error);
});
try {
  await new Promise((resolve, reject) => {
    const tx = db.transaction('notes', 'readwrite');
    const notes = tx.objectStore('notes');
    const r = notes.get(id);
    r.onsuccess = () => {
      const now = Date.now();
      notes.put({...r.result, deletedAt: now, updatedAt: now});
    };
    tx.oncomplete = () => resolve(null);
    tx.onerror = () => reject(tx.error);
  });
} finally {
  db.close();
}
return null;
"""

# Clicks the first element matching the selector whose text (trimmed) or title is the given one.
CLICK = """
const [selector, text] = %s;
const el = [...document.querySelectorAll(selector)].find(
  (e) => e.textContent.trim() === text || e.getAttribute('title') === text);
if (!el) return false;
el.click();
return true;
"""

TYPE = """
const [selector, text] = %s;
const el = document.querySelector(selector);
if (!el) return false;
el.focus();
el.value = text;
el.dispatchEvent(new Event('input', {bubbles: true}));
return true;
"""

# Records console warnings and the events the document receives, from now on.
RECORD = """
if (!window.__rec) {
  window.__rec = {events: [], warnings: []};
  const shell = window.__listorikShell;
  const dispatch = shell.dispatch;
  shell.dispatch = (event, payload) => { window.__rec.events.push([event, payload]); return dispatch(event, payload); };
  const warn = console.warn;
  console.warn = (...args) => { window.__rec.warnings.push(args.map(String).join(' ')); return warn.apply(console, args); };
}
return null;
"""


def js(value) -> str:
    return json.dumps(value, ensure_ascii=False)


def click(app: App, label: str, text: str, selector: str = "button") -> None:
    assert app.eval(label, CLICK % js([selector, text])) is True, f"no {selector} «{text}» in {label}"


def type_into(app: App, label: str, selector: str, text: str) -> None:
    assert app.eval(label, TYPE % js([selector, text])) is True, f"no {selector} in {label}"


def record(app: App, label: str) -> None:
    app.eval(label, RECORD)


def recorded(app: App, label: str) -> dict:
    return app.eval(label, "return window.__rec")


def notes(app: App, label: str = "main") -> dict[str, dict]:
    return {n["id"]: n for n in app.eval(label, READ_STORE)}


def stored(app: App, key: str, label: str = "main"):
    text = app.eval(label, f"return localStorage.getItem({js(key)})")
    return None if text is None else json.loads(text)


def stored_text(app: App, key: str, label: str = "main"):
    return app.eval(label, f"return localStorage.getItem({js(key)})")


def widget_labels(app: App) -> list[str]:
    return sorted(w["label"] for w in app.windows() if w["label"].startswith("sticky-"))


def panel_ready(app: App) -> None:
    """The panel's view has started and its note list has arrived from the store."""
    wait_until(lambda: app.eval("main", "return !!document.querySelector('.app .list')"), message="panel view")
    wait_until(lambda: isinstance(app.eval("main", READ_STORE), list), message="note database")


def editor_bar_buttons(app: App) -> list[str]:
    return app.eval("main", "return [...document.querySelectorAll('.editor-bar button')].map(b => b.textContent.trim())")


def new_note(app: App, text: str) -> str:
    """Makes a note in the panel, types `text` into it and waits until the store holds it."""
    before = set(notes(app))
    click(app, "main", "Новая заметка — Ctrl+N")
    created = wait_until(lambda: set(notes(app)) - before, message="new note in the store")
    [note_id] = created
    type_into(app, "main", "textarea.input", text)
    wait_until(lambda: notes(app)[note_id]["body"] == text, message="typed text saved")
    return note_id


def select_note(app: App, note_id: str) -> None:
    title = notes(app)[note_id]["title"]
    click(app, "main", title, ".list .item-title")
    wait_until(lambda: app.eval("main", "return document.querySelector('textarea.input')?.value") == notes(app)[note_id]["body"],
               message="note selected")


def put_on_desk(app: App, note_id: str) -> str:
    """Selects the note and presses "На стол"; waits for its widget's document."""
    select_note(app, note_id)
    click(app, "main", "На стол", ".editor-bar button")
    label = "sticky-" + note_id
    wait_until(lambda: app.window(label) and app.window(label)["visible"], message=f"window {label}")
    app.wait_loaded(label)
    wait_until(lambda: app.eval(label, "return !!document.querySelector('.sticky .sticky-bar')"), message="widget view")
    return label


def geometry(app: App, note_id: str):
    return stored(app, "sticky-geometry:" + note_id)


def x_window_id(app: App, label: str) -> str:
    """The X window of a widget, found by the place and size the application reports for it."""
    w = app.window(label)
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Заметка$"],
                         env={**os.environ, "DISPLAY": app.env.env["DISPLAY"]}, capture_output=True, text=True)
    for wid in out.stdout.split():
        geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                             env={**os.environ, "DISPLAY": app.env.env["DISPLAY"]}, capture_output=True, text=True).stdout
        fields = dict(line.split("=", 1) for line in geo.split())
        if (int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"])) == (w["x"], w["y"], w["width"]):
            return wid
    raise AssertionError(f"no X window for {label}: {out.stdout!r}")


def xdotool_move(app: App, label: str, x: int, y: int) -> None:
    wid = x_window_id(app, label)
    subprocess.run(["xdotool", "windowmove", "--sync", wid, str(x), str(y)],
                   env={**os.environ, "DISPLAY": app.env.env["DISPLAY"]}, check=True, timeout=10)


def screenshot(app: App, name: str, label: str, margin: int = 16) -> Path:
    """Grabs the screen around a window into test-artifacts/app-<name>.png."""
    ARTIFACTS.mkdir(exist_ok=True)
    w = app.window(label)
    path = ARTIFACTS / f"app-{name}.png"  # "app-": taken apart from the browser tests' pictures
    x, y = max(0, w["x"] - margin), max(0, w["y"] - margin)
    crop = f"{w['width'] + 2 * margin}x{w['height'] + 2 * margin}+{x}+{y}"
    subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", str(path)],
                   env={**os.environ, "DISPLAY": app.env.env["DISPLAY"]}, check=True, timeout=30)
    return path


def colours(path: Path, crop: str | None = None) -> int:
    """Number of distinct colours in the picture (or a part of it): a blank area has one or two."""
    args = ["convert", str(path)] + (["-crop", crop, "+repage"] if crop else []) + ["-format", "%k", "info:"]
    return int(subprocess.run(args, capture_output=True, text=True, check=True).stdout.strip())


# ---- opening and closing from the panel ----------------------------------------------------------

# Every script the document has loaded, read back from the origin: does any hold the panel's code?
WIDGET_SCRIPTS = """
const urls = new Set([...document.scripts].map((s) => s.src).filter(Boolean));
for (const e of performance.getEntriesByType('resource')) if (/[.]js$/.test(new URL(e.name).pathname)) urls.add(e.name);
const texts = await Promise.all([...urls].map((u) => fetch(u).then((r) => r.text())));
return {scripts: texts.length > 0, panelCode: texts.some((t) => t.includes('Убрать со стола'))};
"""

def test_on_desk_opens_a_frameless_widget_and_take_off_closes_it(app):
    panel_ready(app)
    note_id = new_note(app, "# Покупки\n- [ ] хлеб")
    label = put_on_desk(app, note_id)

    w = app.window(label)
    assert (w["width"], w["height"]) == (320, 380)
    assert w["title"] == "Заметка"
    assert w["decorated"] is False and w["skipTaskbar"] is True and w["keepAbove"] is False
    assert w["uri"] == f"app://localhost/widget.html?sticky={note_id}"
    assert stored(app, "sticky-open") == [note_id]
    wait_until(lambda: "Убрать со стола" in editor_bar_buttons(app), message="button turned")
    assert "На стол" not in editor_bar_buttons(app)
    # The widget shows the note, rendered.
    wait_until(lambda: app.eval(label, "return document.querySelector('.sticky-title').textContent") == "Покупки",
               message="widget title")
    wait_until(lambda: app.eval(label, "return [document.documentElement.classList.contains('sticky-mode'),"
                                       " document.querySelectorAll('.sticky-body input[type=checkbox]').length]") == [True, 1],
               message="widget body rendered")
    # The widget's document carries none of the panel's code.
    assert app.eval(label, WIDGET_SCRIPTS) == {"scripts": True, "panelCode": False}

    click(app, "main", "Убрать со стола", ".editor-bar button")
    wait_until(lambda: app.window(label) is None, message="widget closed")
    assert stored(app, "sticky-open") == []
    wait_until(lambda: "На стол" in editor_bar_buttons(app), message="button back")
    # The geometry record outlives the widget.
    assert geometry(app, note_id)["width"] == 320


def test_a_widget_closed_by_its_own_button_stays_on_the_desktop(app):
    panel_ready(app)
    first = new_note(app, "первая")
    second = new_note(app, "вторая")
    put_on_desk(app, first)
    put_on_desk(app, second)
    assert stored(app, "sticky-open") == [first, second]
    # A widget closed by its own ✕ stays on the desktop: the panel still offers to take it off,
    # and "На стол" is not offered; the open-list is unchanged.
    click(app, "sticky-" + first, "Скрыть виджет — заметка останется на столе", ".sticky-btn")
    wait_until(lambda: app.window("sticky-" + first) is None, message="widget closed by ✕")
    assert stored(app, "sticky-open") == [first, second]
    select_note(app, first)
    assert "Убрать со стола" in editor_bar_buttons(app)
    assert widget_labels(app) == ["sticky-" + second]


# ---- geometry, collapse, pin ---------------------------------------------------------------------

def test_moving_a_widget_stores_its_place_after_the_quiet_period(app):
    panel_ready(app)
    note_id = new_note(app, "# Место")
    label = put_on_desk(app, note_id)
    # The first widget of a note stores a whole record as soon as it starts.
    start = wait_until(lambda: geometry(app, note_id), message="first geometry record")
    w = app.window(label)
    assert start == {"x": w["x"], "y": w["y"], "width": 320, "height": 380, "collapsed": False, "pinned": False}

    # Moved through the window shell, from the widget's own document.
    assert app.request(label, "window.set_position", x=140, y=90) == {"ok": None}
    wait_until(lambda: geometry(app, note_id)["x"] == 140, 5, message="position after the first move")
    assert geometry(app, note_id) == {"x": 140, "y": 90, "width": 320, "height": 380, "collapsed": False, "pinned": False}

    # Moved by another X client, as a window manager would.
    xdotool_move(app, label, 611, 233)
    wait_until(lambda: (app.window(label)["x"], app.window(label)["y"]) == (611, 233), message="window moved")
    wait_until(lambda: stored_text(app, "sticky-geometry:" + note_id) ==
               '{"x":611,"y":233,"width":320,"height":380,"collapsed":false,"pinned":false}', 5,
               message="place stored after the quiet period")


def test_collapse_expand_and_pin(app):
    panel_ready(app)
    note_id = new_note(app, "# Полоска\nтекст")
    label = put_on_desk(app, note_id)
    wait_until(lambda: geometry(app, note_id), message="first geometry record")
    app.request(label, "window.set_position", x=300, y=200)
    wait_until(lambda: geometry(app, note_id)["x"] == 300, 5, message="position stored")

    click(app, label, "Свернуть в полоску", ".sticky-btn")
    wait_until(lambda: app.window(label)["height"] == 36, message="collapsed window")
    assert app.window(label)["width"] == 320
    assert app.eval(label, "return [document.querySelector('.sticky').className,"
                           " !!document.querySelector('.sticky-body'), !!document.querySelector('.sticky-tools')]") == [
        "sticky collapsed", False, False]
    wait_until(lambda: geometry(app, note_id)["collapsed"] is True, 5, message="collapsed flag")
    assert geometry(app, note_id)["height"] == 380

    # A collapsed widget that is moved stores no position.
    app.request(label, "window.set_position", x=500, y=400)
    wait_until(lambda: app.window(label)["x"] == 500, message="collapsed widget moved")
    time.sleep(0.5)
    assert geometry(app, note_id) == {"x": 300, "y": 200, "width": 320, "height": 380, "collapsed": True, "pinned": False}

    click(app, label, "Развернуть", ".sticky-btn")
    wait_until(lambda: app.window(label)["height"] == 380, message="expanded window")
    # Expanding is a resize: the new place is stored 200 ms later.
    wait_until(lambda: geometry(app, note_id) == {"x": 500, "y": 400, "width": 320, "height": 380,
                                                  "collapsed": False, "pinned": False}, 5, message="expanded record")
    assert app.eval(label, "return !!document.querySelector('.sticky-body')") is True

    click(app, label, "Поверх окон: выключено", ".sticky-btn")
    wait_until(lambda: app.window(label)["keepAbove"] is True, message="keep-above")
    assert geometry(app, note_id)["pinned"] is True
    assert app.eval(label, "return document.querySelector('.sticky-btn.on')?.title") == "Поверх окон: включено"
    click(app, label, "Поверх окон: включено", ".sticky-btn")
    wait_until(lambda: app.window(label)["keepAbove"] is False, message="keep-above off")
    assert geometry(app, note_id)["pinned"] is False


def test_collapse_keeps_a_resized_height(app):
    panel_ready(app)
    note_id = new_note(app, "высота")
    label = put_on_desk(app, note_id)
    assert app.request(label, "window.set_size", width=260, height=300) == {"ok": None}
    wait_until(lambda: (geometry(app, note_id) or {}).get("height") == 300, 5, message="resized record")
    click(app, label, "Свернуть в полоску", ".sticky-btn")
    wait_until(lambda: (app.window(label)["width"], app.window(label)["height"]) == (260, 36), message="collapsed")
    click(app, label, "Развернуть", ".sticky-btn")
    wait_until(lambda: (app.window(label)["width"], app.window(label)["height"]) == (260, 300), message="expanded to 300")


# ---- restart ---------------------------------------------------------------------------------------

def test_restart_restores_widgets_in_place_and_drops_deleted_notes(start_app):
    app = start_app()
    panel_ready(app)
    a = new_note(app, "# Первая")
    b = new_note(app, "# Вторая")
    gone = new_note(app, "# Удалённая")
    for note_id, (x, y) in ((a, (100, 120)), (gone, (400, 500)), (b, (760, 210))):
        label = put_on_desk(app, note_id)
        wait_until(lambda: geometry(app, note_id), message="first geometry record")
        app.request(label, "window.set_position", x=x, y=y)
        wait_until(lambda: geometry(app, note_id)["x"] == x, 5, message="position stored")
    # A pinned one and a collapsed one.
    click(app, "sticky-" + a, "Поверх окон: выключено", ".sticky-btn")
    click(app, "sticky-" + b, "Свернуть в полоску", ".sticky-btn")
    wait_until(lambda: geometry(app, a)["pinned"] and geometry(app, b)["collapsed"], 5, message="flags stored")
    assert stored(app, "sticky-open") == [a, gone, b]
    app.eval("main", SOFT_DELETE % js(gone))
    assert app.stop() == 0

    again = start_app()
    wait_until(lambda: widget_labels(again) == sorted(["sticky-" + a, "sticky-" + b]), message="widgets restored")
    wait_until(lambda: stored(again, "sticky-open") == [a, b], message="deleted note dropped")
    wa = wait_until(lambda: (w := again.window("sticky-" + a)) and w["visible"] and w, message="first widget")
    wb = wait_until(lambda: (w := again.window("sticky-" + b)) and w["visible"] and w, message="second widget")
    assert (wa["x"], wa["y"], wa["width"], wa["height"], wa["keepAbove"]) == (100, 120, 320, 380, True)
    assert (wb["x"], wb["y"], wb["width"], wb["height"], wb["keepAbove"]) == (760, 210, 320, 36, False)
    again.wait_loaded("sticky-" + b)
    wait_until(lambda: again.eval("sticky-" + b, "return document.querySelector('.sticky')?.className") == "sticky collapsed",
               message="collapsed view")
    # The deleted note's geometry record stays.
    assert geometry(again, gone)["x"] == 400
    # The collapsed widget expands to its stored height.
    click(again, "sticky-" + b, "Развернуть", ".sticky-btn")
    wait_until(lambda: again.window("sticky-" + b)["height"] == 380, message="expanded after restart")


# ---- tray commands ---------------------------------------------------------------------------------

@pytest.fixture
def tray(app_env):
    from test_tray import TrayHost
    host = TrayHost(app_env.bus.address)
    host.start_watcher()
    yield host
    host.close()


def choose_widgets_item(tray, service: str) -> None:
    """Chooses the fourth menu item (show/hide widgets) whatever it currently reads."""
    item_id, props = tray.layout(service)[3]
    assert props.get("label") in ("Показать виджеты", "Скрыть виджеты")
    tray.menu_event(service, item_id, "clicked")


def test_tray_toggle_hides_and_brings_back_the_listed_widgets(start_app, tray):
    app = start_app()
    service = tray.wait_registration()
    panel_ready(app)
    a = new_note(app, "# А")
    b = new_note(app, "# Б")
    places = {}
    for note_id, (x, y) in ((a, (90, 80)), (b, (500, 300))):
        label = put_on_desk(app, note_id)
        app.request(label, "window.set_position", x=x, y=y)
        wait_until(lambda: (geometry(app, note_id) or {}).get("x") == x, 5, message="position stored")
        places[label] = (x, y)

    choose_widgets_item(tray, service)
    wait_until(lambda: widget_labels(app) == [], message="widgets hidden")
    assert stored(app, "sticky-open") == [a, b]
    tray.about_to_show(service)
    assert tray.labels(service)[3] == "Показать виджеты"

    choose_widgets_item(tray, service)
    wait_until(lambda: widget_labels(app) == sorted(places), message="widgets back")
    for label, (x, y) in places.items():
        wait_until(lambda: (w := app.window(label))["visible"] and (w["x"], w["y"]) == (x, y), message=f"{label} in place")
    assert stored(app, "sticky-open") == [a, b]
    tray.about_to_show(service)
    assert tray.labels(service)[3] == "Скрыть виджеты"

    # Two toggles at once (a double click): the second waits for the first and sees its widgets
    # closing as gone, so the widgets end up back on the desktop, each once.
    choose_widgets_item(tray, service)
    choose_widgets_item(tray, service)
    time.sleep(0.5)
    wait_until(lambda: widget_labels(app) == sorted(places), 20, message="widgets back after two toggles")
    for label, (x, y) in places.items():
        wait_until(lambda: (w := app.window(label))["visible"] and (w["x"], w["y"]) == (x, y), message=f"{label} in place")

    # "Новая заметка" with the panel hidden: a new empty note, listed last, in its own widget.
    app.close_request("main")
    wait_until(lambda: not app.window("main")["visible"], message="panel hidden")
    before = set(notes(app))
    item_id = next(i for i, p in tray.layout(service) if p.get("label") == "Новая заметка")
    tray.menu_event(service, item_id, "clicked")
    [new_id] = wait_until(lambda: set(notes(app)) - before, message="new note stored")
    wait_until(lambda: app.window("sticky-" + new_id), message="widget of the new note")
    assert stored(app, "sticky-open") == [a, b, new_id]
    assert notes(app)[new_id]["body"] == ""
    assert app.window("main")["visible"] is False


def test_hiding_all_widgets_from_the_tray_keeps_a_change_just_typed(start_app, tray):
    app = start_app()
    service = tray.wait_registration()
    panel_ready(app)
    note_id = new_note(app, "# Быстро")
    label = put_on_desk(app, note_id)
    click(app, label, "Редактировать", ".sticky-btn")
    wait_until(lambda: app.eval(label, "return !!document.querySelector('textarea.sticky-input')"), message="widget editor")
    text = "# Быстро\nи сразу скрыть"
    type_into(app, label, "textarea.sticky-input", text)
    choose_widgets_item(tray, service)
    wait_until(lambda: widget_labels(app) == [], message="widgets hidden")
    wait_until(lambda: notes(app)[note_id]["body"] == text, 5, message="pending change stored")
    # The panel, which holds the note selected, shows it too.
    wait_until(lambda: app.eval("main", "return document.querySelector('textarea.input').value") == text, 5,
               message="panel editor follows")


# ---- edits between windows ---------------------------------------------------------------------------

def test_a_box_ticked_in_a_widget_is_ticked_in_the_panel(app):
    panel_ready(app)
    note_id = new_note(app, "# Дела\n- [ ] хлеб\n- [ ] молоко")
    label = put_on_desk(app, note_id)
    wait_until(lambda: app.eval(label, "return document.querySelectorAll('.sticky-body input[type=checkbox]').length") == 2,
               message="boxes in the widget")
    assert app.eval(label, "document.querySelector('.sticky-body input[type=checkbox]').click(); return null;") is None
    wait_until(lambda: notes(app)[note_id]["body"] == "# Дела\n- [x] хлеб\n- [ ] молоко", message="ticked in the store")
    # The panel re-reads the note on "note-changed": editor text and list progress follow (the
    # open note's row a frame after the editor).
    wait_until(lambda: app.eval("main", "return document.querySelector('textarea.input').value")
               == "# Дела\n- [x] хлеб\n- [ ] молоко", message="ticked in the panel editor")
    wait_until(lambda: app.eval("main", "return document.querySelector('.list .item.selected .progress')?.textContent")
               == "1/2", 5, message="progress in the panel's row")
    click(app, "main", "Просмотр", ".editor-bar button")
    wait_until(lambda: app.eval("main", "return [...document.querySelectorAll('.preview input[type=checkbox]')]"
                                        ".map(b => b.checked)") == [True, False], message="ticked in the panel preview")


def test_text_typed_in_a_widget_and_closed_at_once_survives_a_restart(start_app):
    app = start_app()
    panel_ready(app)
    note_id = new_note(app, "# Черновик")
    label = put_on_desk(app, note_id)
    click(app, label, "Редактировать", ".sticky-btn")
    wait_until(lambda: app.eval(label, "return !!document.querySelector('textarea.sticky-input')"), message="widget editor")
    text = "# Черновик\nдописано в виджете"
    # Typed, then the widget's own ✕ within the same turn: far inside the 400 ms save delay.
    elapsed = app.eval(label, """
        const t0 = performance.now();
        const ta = document.querySelector('textarea.sticky-input');
        ta.value = %s;
        ta.dispatchEvent(new Event('input', {bubbles: true}));
        document.querySelector('.sticky-btn[title^="Скрыть виджет"]').click();
        return performance.now() - t0;""" % js(text))
    assert elapsed < 100
    wait_until(lambda: app.window(label) is None, message="widget closed")
    assert app.stop() == 0

    again = start_app()
    panel_ready(again)
    assert notes(again)[note_id]["body"] == text
    assert notes(again)[note_id]["title"] == "Черновик"
    # Closed by its own ✕, the widget is still on the desktop and comes back with the text.
    again.wait_loaded(label)
    wait_until(lambda: "дописано в виджете" in again.eval(label, "return document.querySelector('.sticky-body')?.textContent ?? ''"),
               message="text in the restored widget")


# ---- the widget document loaded ahead ----------------------------------------------------------------

# The address the document was first loaded from: a widget made from the spare document keeps
# the spare's there, whatever its address says now.
FIRST_ADDRESS = "return performance.getEntriesByType('navigation')[0].name"
BODY_TEXT = "return document.querySelector('.sticky-body')?.textContent ?? ''"


def spare_ready(app: App) -> None:
    """Waits for the widget document the program loads ahead once it is quiet."""
    wait_until(lambda: app.client.call("spare")["ok"]["loaded"], 30, message="spare widget document")


def shows_note(app: App, label: str, note_id: str, text: str) -> None:
    wait_until(lambda: app.window(label) and app.window(label)["visible"], message=f"window {label}")
    app.wait_loaded(label)
    wait_until(lambda: text in app.eval(label, BODY_TEXT), message=f"{text!r} in {label}")
    assert app.window(label)["uri"] == f"app://localhost/widget.html?sticky={note_id}"


def test_a_widget_from_the_spare_shows_its_note_in_the_theme_chosen_meanwhile(app):
    panel_ready(app)
    note_id = new_note(app, "# Заранее\nтекст заметки")
    spare_ready(app)
    # The theme is changed while the spare waits, without a word to it (it is no window yet).
    settings = {"startMode": "window", "collapseAfterCopy": False, "theme": "dark", "widgetsOnAllDesktops": True,
                "newNoteShortcut": "Ctrl+Alt+N"}
    assert app.invoke("main", "set_settings", {"settings": settings}) == {"ok": None}

    label = put_on_desk(app, note_id)
    assert "widget.html?spare=1" in app.eval(label, FIRST_ADDRESS)
    shows_note(app, label, note_id, "текст заметки")
    assert app.eval(label, "return [document.querySelector('.sticky-title').textContent,"
                           " document.documentElement.dataset.theme]") == ["Заранее", "dark"]
    # It is a window like any other: it answers on the bridge as itself and stores its place.
    assert app.invoke(label, "get_settings") == {"ok": settings}
    wait_until(lambda: geometry(app, note_id), message="geometry stored by the widget")

    # Another one is made for the next widget, and none is kept while the panel is hidden.
    spare_ready(app)
    app.close_request("main")
    wait_until(lambda: not app.client.call("spare")["ok"]["made"], message="spare released")


def test_two_notes_put_on_the_desktop_in_quick_succession_each_show_their_own(app):
    panel_ready(app)
    first = new_note(app, "# Первая\nпервый текст")
    second = new_note(app, "# Вторая\nвторой текст")
    spare_ready(app)
    # The second press comes before the first widget is there: one of them gets the spare.
    for note_id in (first, second):
        select_note(app, note_id)
        click(app, "main", "На стол", ".editor-bar button")
    shows_note(app, "sticky-" + first, first, "первый текст")
    shows_note(app, "sticky-" + second, second, "второй текст")
    assert "первый" not in app.eval("sticky-" + second, BODY_TEXT)
    assert stored(app, "sticky-open") == [first, second]


def test_on_desk_works_after_the_web_process_is_killed(app):
    from test_saving import children_named
    panel_ready(app)
    before = new_note(app, "# До сбоя\nпервая")
    after = new_note(app, "# После сбоя\nвторая")
    spare_ready(app)
    app.eval("main", "window.__before_crash = true; return null;")
    # The panel's web process, which holds the spare too.
    [web] = children_named(app.proc.pid, "WebKitWebProcess")
    os.kill(web, 9)
    wait_until(lambda: app.eval("main", "return document.readyState === 'complete' && !window.__before_crash"), 30,
               message="panel reloaded")
    panel_ready(app)
    label = put_on_desk(app, before)
    shows_note(app, label, before, "первая")
    # A new spare is made in the new web process, and it is taken as before.
    spare_ready(app)
    label = put_on_desk(app, after)
    assert "widget.html?spare=1" in app.eval(label, FIRST_ADDRESS)
    shows_note(app, label, after, "вторая")


# ---- what it looks like ------------------------------------------------------------------------------

def test_text_replaced_in_a_widget_leaves_no_trace_of_the_old_text(app):
    """Painting in software, a changed area is laid over the old picture: a translucent card
    would keep the replaced text faintly visible."""
    panel_ready(app)
    note_id = new_note(app, "ЖЖЖЖЖЖЖЖЖЖЖЖ ЖЖЖЖЖЖЖЖ\nЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ\nЖЖЖЖЖЖЖЖЖЖЖ")
    label = put_on_desk(app, note_id)
    wait_until(lambda: app.eval(label, "return document.querySelector('.sticky-body')?.textContent ?? ''").count("Ж") > 30,
               message="long text shown")
    time.sleep(0.5)  # painted
    select_note(app, note_id)
    type_into(app, "main", "textarea.input", "ok")
    wait_until(lambda: app.eval(label, "return document.querySelector('.sticky-body')?.textContent?.trim()") == "ok",
               message="new text in the widget")
    time.sleep(0.8)
    body = app.eval(label, "const r = document.querySelector('.sticky-body').getBoundingClientRect();"
                           "return [r.x, r.y, r.width, r.height]")
    shot = screenshot(app, "widget-replaced-text", label, margin=0)
    # Below the first line, where the old lines were: one plain colour.
    x, y, w = int(body[0]) + 4, int(body[1]) + 34, int(body[2]) - 8
    assert colours(shot, f"{w}x60+{x}+{y}") == 1, "the replaced text still shows through the card"



@pytest.mark.parametrize("theme", ["light", "dark"])
def test_widget_screenshots(app_env, start_app, tray, theme):
    app_env.write_settings(json.dumps({"startMode": "window", "collapseAfterCopy": False, "theme": theme}))
    app = start_app()
    tray.wait_registration()  # with a tray, the hidden panel stays hidden
    panel_ready(app)
    note_id = new_note(app, "# Список дел\n- [x] хлеб\n- [ ] молоко\nпароль: `s3cret`\n#дом")
    label = put_on_desk(app, note_id)
    app.request(label, "window.set_position", x=200, y=150)
    wait_until(lambda: app.window(label)["x"] == 200, message="widget placed")
    # Out of the way of the widget, so the picture shows the widget over the bare screen.
    app.close_request("main")
    wait_until(lambda: not app.window("main")["visible"], message="panel hidden")
    wait_until(lambda: app.eval(label, "return document.documentElement.dataset.theme") == theme, message="theme")
    time.sleep(1.0)  # paint settles (glass layer, fonts)

    expanded = screenshot(app, f"widget-{theme}-expanded", label)
    # A rendered card: text, boxes and the bar make many colours; a blank window makes one or two.
    assert colours(expanded, "320x380+16+16") > 50, f"blank widget in {expanded}"

    click(app, label, "Свернуть в полоску", ".sticky-btn")
    wait_until(lambda: app.window(label)["height"] == 36, message="collapsed")
    time.sleep(1.0)
    collapsed = screenshot(app, f"widget-{theme}-collapsed", label)
    assert colours(collapsed, "320x36+16+16") > 20, f"blank strip in {collapsed}"


# ---- real pointer input ------------------------------------------------------------------------------

def xdotool(app: App, *args: str) -> None:
    subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": app.env.env["DISPLAY"]}, check=True, timeout=10)


def clipboard_text(app: App) -> str | None:
    """The desktop clipboard's text, read as another X client would."""
    script = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, Gdk;"
              "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')")
    run = subprocess.run([sys.executable, "-c", script], env={**os.environ, "DISPLAY": app.env.env["DISPLAY"]},
                         capture_output=True, text=True, timeout=20)
    return run.stdout if run.returncode == 0 else None


def screen_point(app: App, label: str, selector: str) -> tuple[int, int]:
    """Screen coordinates of the middle of an element of a frameless window."""
    # A note's body is rendered in a worker: wait for the element to be there.
    wait_until(lambda: app.eval(label, "return !!document.querySelector(%s)" % js(selector)), message=selector)
    r = app.eval(label, "const r = document.querySelector(%s).getBoundingClientRect();"
                        "return [r.left + r.width / 2, r.top + r.height / 2];" % js(selector))
    w = app.window(label)
    return w["x"] + round(r[0]), w["y"] + round(r[1])


def test_dragging_the_bar_moves_the_widget(app):
    panel_ready(app)
    note_id = new_note(app, "# Тащи меня")
    label = put_on_desk(app, note_id)
    app.request(label, "window.set_position", x=200, y=150)
    wait_until(lambda: (geometry(app, note_id) or {}).get("x") == 200, 5, message="placed")
    x, y = screen_point(app, label, ".sticky-title")
    xdotool(app, "mousemove", str(x), str(y))
    xdotool(app, "mousedown", "1")
    # The press travels through the document to the host, which starts the drag; moves made
    # before that do not count, so the test lets it arrive first.
    time.sleep(1.0)
    for step in range(1, 6):
        xdotool(app, "mousemove", str(x + 30 * step), str(y + 20 * step))
        time.sleep(0.05)
    xdotool(app, "mouseup", "1")
    wait_until(lambda: (app.window(label)["x"], app.window(label)["y"]) == (350, 250), 5, message="dragged window")
    wait_until(lambda: geometry(app, note_id) == {"x": 350, "y": 250, "width": 320, "height": 380,
                                                  "collapsed": False, "pinned": False}, 5, message="dragged place stored")


def test_a_click_on_a_field_copies_and_collapses_when_asked(app_env, start_app):
    app_env.write_settings('{"startMode": "window", "collapseAfterCopy": true, "theme": "light"}')
    app = start_app()
    panel_ready(app)
    note_id = new_note(app, "# Вход\nпароль: `s3cret`")
    label = put_on_desk(app, note_id)
    app.request(label, "window.set_position", x=200, y=150)
    wait_until(lambda: (geometry(app, note_id) or {}).get("x") == 200, 5, message="placed")
    x, y = screen_point(app, label, ".sticky-body code")
    xdotool(app, "mousemove", str(x), str(y))
    xdotool(app, "click", "1")
    wait_until(lambda: app.eval(label, "return document.querySelector('.toast')?.textContent") == "Скопировано", 5,
               message="copied toast")
    wait_until(lambda: app.window(label)["height"] == 36, 5, message="collapsed after copy")
    assert geometry(app, note_id)["collapsed"] is True
    assert clipboard_text(app) == "s3cret"


# ---- the panel's side ----------------------------------------------------------------------------------

def test_text_typed_in_the_panel_reaches_the_widget(app):
    panel_ready(app)
    note_id = new_note(app, "# Общая\nраз")
    label = put_on_desk(app, note_id)
    type_into(app, "main", "textarea.input", "# Общая\nраз\nдва")
    wait_until(lambda: "два" in app.eval(label, "return document.querySelector('.sticky-body').textContent"), 5,
               message="widget re-read the note")


def test_a_widget_save_leaves_the_panel_editor_its_caret_for_when_the_panel_is_back(app):
    """The panel shows the note a widget is typing into: the panel's text follows, and its
    editor, in the background meanwhile, has its focus and caret back with the window."""
    panel_ready(app)
    note_id = new_note(app, "# Общая\nраз два")
    label = put_on_desk(app, note_id)
    editor_state = ("const ta = document.querySelector('textarea.input');"
                    " return [document.hasFocus(), document.activeElement === ta, ta.selectionStart, ta.value]")

    def focus(window):
        assert app.request(window, "window.set_focus") == {"ok": None}
        wait_until(lambda: app.eval(window, "return document.hasFocus()"), message=f"{window} focused")

    focus("main")
    app.eval("main", "const ta = document.querySelector('textarea.input'); ta.focus(); ta.setSelectionRange(3, 3);"
                     " return true")
    focus(label)
    click(app, label, "Редактировать", ".sticky-btn")
    wait_until(lambda: app.eval(label, "return !!document.querySelector('textarea.sticky-input')"), message="widget editor")
    type_into(app, label, "textarea.sticky-input", "# Общая\nраз два три")
    wait_until(lambda: app.eval("main", editor_state)[3].endswith("три"), message="the panel shows the widget's text")
    # In the background the editor holds no focus: replacing a focused editor's text is a long
    # pass of the engine that every widget's keys would wait behind.
    assert app.eval("main", editor_state)[:2] == [False, False]

    focus("main")
    wait_until(lambda: app.eval("main", editor_state)[:3] == [True, True, 3], 5,
               message="the editor's focus and caret back with the window")


def test_deleting_a_note_takes_its_widget_off_the_desktop_first(app):
    panel_ready(app)
    keep = new_note(app, "# Остаётся")
    gone = new_note(app, "# Удаляется")
    put_on_desk(app, keep)
    label = put_on_desk(app, gone)
    click(app, "main", "Удалить", ".editor-bar button")
    wait_until(lambda: app.window(label) is None, message="widget closed")
    assert stored(app, "sticky-open") == [keep]
    wait_until(lambda: notes(app)[gone]["deletedAt"] is not None, message="soft-deleted")
    assert widget_labels(app) == ["sticky-" + keep]


# ---- resizing by the invisible frame, under a real window manager ---------------------------------

@pytest.fixture
def window_manager(app_env):
    """Openbox on the test display: a resize needs a window manager to carry it out."""
    env = {**os.environ, "DISPLAY": app_env.env["DISPLAY"], "HOME": str(app_env.home)}
    log = app_env.home / "openbox.log"

    def managing() -> bool:
        return subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
                              text=True).stdout.count("window id") == 1

    # Once more if the first one ends while it starts (it did once in a CI run, not reproduced
    # since); its output tells why.
    for attempt in (1, 2):
        with open(log, "w") as out:
            proc = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while proc.poll() is None and not managing() and time.monotonic() < deadline:
            time.sleep(0.05)
        if proc.poll() is None and managing():
            break
        proc.kill()
        proc.wait(10)
        if attempt == 2:
            raise AssertionError(f"no window manager (openbox {proc.returncode}): {log.read_text(errors='replace')[-2000:]}")
    yield proc
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()


def drag(app: App, start: tuple[int, int], by: tuple[int, int]) -> None:
    x, y = start
    xdotool(app, "mousemove", str(x), str(y))
    time.sleep(0.3)  # the band under the pointer gets it before the press
    xdotool(app, "mousedown", "1")
    # The press travels through the document to the host, which hands the resize to the window
    # manager; moves made before that do not count.
    time.sleep(1.0)
    for step in range(1, 6):
        xdotool(app, "mousemove", str(x + by[0] * step // 5), str(y + by[1] * step // 5))
        time.sleep(0.1)
    time.sleep(0.3)
    xdotool(app, "mouseup", "1")


def test_a_widget_resizes_by_its_corner_and_edges(start_app, tray, window_manager):
    app = start_app()
    tray.wait_registration()
    panel_ready(app)
    note_id = new_note(app, "# Растяни меня\n- [ ] дело")
    label = put_on_desk(app, note_id)
    app.request(label, "window.set_position", x=300, y=200)
    wait_until(lambda: (geometry(app, note_id) or {}).get("x") == 300, 10, message="placed")
    # The panel would lie over the widget; with a tray it stays hidden once closed.
    app.close_request("main")
    wait_until(lambda: not app.window("main")["visible"], message="panel hidden")
    # Every edge and corner has its band; the cursor tells the user where.
    assert app.eval(label, "return [...document.querySelectorAll('.resize-band')].map("
                           "b => b.className.split('resize-')[2] + ':' + getComputedStyle(b).cursor)") == [
        "n:ns-resize", "ne:nesw-resize", "e:ew-resize", "se:nwse-resize",
        "s:ns-resize", "sw:nesw-resize", "w:ew-resize", "nw:nwse-resize"]

    # The bottom-right corner, 3 px inside the window, dragged 80 px right and 60 px down.
    drag(app, (300 + 316, 200 + 376), (80, 60))
    wait_until(lambda: (app.window(label)["width"], app.window(label)["height"]) == (400, 440), 10,
               message=f"resized window (now {app.window(label)})")
    wait_until(lambda: geometry(app, note_id) == {"x": 300, "y": 200, "width": 400, "height": 440,
                                                  "collapsed": False, "pinned": False}, 10, message="new size stored")

    # Far past the minimum: the window stops at 200 wide.
    drag(app, (300 + 396, 200 + 436), (-400, 0))
    wait_until(lambda: app.window(label)["width"] == 200, 10, message=f"minimum width (now {app.window(label)})")
    wait_until(lambda: (geometry(app, note_id) or {}).get("width") == 200, 10, message="minimum width stored")

    # A strip resizes only in width: its bands are the two sides, and its expanded height stays.
    click(app, label, "Свернуть в полоску", ".sticky-btn")
    wait_until(lambda: app.window(label)["height"] == 36, message="collapsed")
    assert app.eval(label, "return [...document.querySelectorAll('.resize-band')].map(b => b.className)") == [
        "resize-band resize-e", "resize-band resize-w"]
    drag(app, (300 + 198, 200 + 18), (100, 40))
    wait_until(lambda: (app.window(label)["width"], app.window(label)["height"]) == (300, 36), 10,
               message=f"wider strip (now {app.window(label)})")
    wait_until(lambda: geometry(app, note_id) == {"x": 300, "y": 200, "width": 300, "height": 440,
                                                  "collapsed": True, "pinned": False}, 10, message="strip width stored")

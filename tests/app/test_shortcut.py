"""The global new-note shortcut under Xvfb: Ctrl+Alt+N from anywhere opens a new note's widget
in editing mode with the caret in it; with the panel focused it acts like the panel's Ctrl+N;
"Нет" turns it off."""
import os
import subprocess
import time

from conftest import wait_until
from test_widgets import notes, panel_ready, widget_labels


def xdotool(app, *args):
    subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": app.env.env["DISPLAY"]}, check=True, timeout=10)


def shortcut_state(app):
    return app.request("main", "notes.shortcut_status")["ok"]


def test_ctrl_alt_n_opens_a_new_widget_ready_for_typing(app):
    panel_ready(app)
    wait_until(lambda: shortcut_state(app) == {"supported": True, "shortcut": "Ctrl+Alt+N", "state": "active"},
               message="shortcut grabbed")
    assert app.request("main", "window.hide") == {"ok": None}
    before = set(notes(app))

    xdotool(app, "key", "--clearmodifiers", "ctrl+alt+n")
    [note_id] = wait_until(lambda: set(notes(app)) - before, 20, message="a new note")
    label = "sticky-" + note_id
    wait_until(lambda: label in widget_labels(app) and app.window(label)["visible"], 20, message="its widget")
    app.wait_loaded(label)
    wait_until(lambda: app.eval(label, "return document.activeElement?.tagName === 'TEXTAREA'"), 20,
               message="caret in the widget's text")
    assert app.window("main")["visible"] is False, "the panel stays where it was"

    # Typing goes straight into the note.
    xdotool(app, "type", "--delay", "60", "abc")
    wait_until(lambda: notes(app)[note_id]["body"] == "abc", 20, message="typed text saved")


def test_with_the_panel_focused_it_is_the_panels_ctrl_n(app):
    panel_ready(app)
    wait_until(lambda: shortcut_state(app)["state"] == "active", message="shortcut grabbed")
    assert app.request("main", "window.set_focus") == {"ok": None}
    wait_until(lambda: app.eval("main", "return document.hasFocus()"), message="panel focused")
    before = set(notes(app))
    xdotool(app, "key", "--clearmodifiers", "ctrl+alt+n")
    [note_id] = wait_until(lambda: set(notes(app)) - before, 20, message="a new note")
    wait_until(lambda: app.eval("main", "return document.activeElement?.classList.contains('input')"), 10,
               message="the panel's editor has the caret")
    time.sleep(1)  # a widget, if one were coming, would have been asked for by now
    assert widget_labels(app) == []


def test_no_shortcut_grabs_nothing(app_env, start_app):
    app_env.write_settings('{"startMode": "window", "collapseAfterCopy": false, "theme": "auto", '
                           '"widgetsOnAllDesktops": true, "newNoteShortcut": ""}')
    app = start_app()
    panel_ready(app)
    assert shortcut_state(app) == {"supported": True, "shortcut": "", "state": "off"}
    assert app.invoke("main", "get_settings")["ok"]["newNoteShortcut"] == ""
    # No window has the focus, so the keys reach nobody unless something grabs them.
    assert app.request("main", "window.hide") == {"ok": None}
    before = set(notes(app))
    xdotool(app, "key", "--clearmodifiers", "ctrl+alt+n")
    time.sleep(1.5)
    assert set(notes(app)) == before and widget_labels(app) == []

    # Chosen again in the settings: the host grabs it as soon as it hears of the change.
    assert app.invoke("main", "set_settings", {"settings": {"startMode": "window", "newNoteShortcut": "Ctrl+Alt+K"}}) == {"ok": None}
    assert app.request("main", "event.emit", event="settings-changed", payload=None) == {"ok": None}
    assert shortcut_state(app) == {"supported": True, "shortcut": "Ctrl+Alt+K", "state": "active"}

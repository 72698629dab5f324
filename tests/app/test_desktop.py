"""Widgets that follow the user: "Собрать виджеты" in the tray menu gathers every widget onto
the monitor under the pointer, and a widget whose stored place is on no screen comes back onto
the nearest one at start, with its stored place corrected."""
import os
import subprocess

from conftest import wait_until
from test_widgets import click, geometry, new_note, notes, panel_ready, put_on_desk, stored, tray  # noqa: F401


def place(app, label):
    w = app.window(label)
    return (w["x"], w["y"]) if w and w["visible"] else None


def move_pointer(app, x, y):
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)],
                   env={**os.environ, "DISPLAY": app.env.env["DISPLAY"]}, check=True, timeout=10)


def test_gather_brings_every_widget_onto_the_pointers_monitor(start_app, tray):  # noqa: F811
    app = start_app()
    service = tray.wait_registration()
    panel_ready(app)
    ids = [new_note(app, "# Один"), new_note(app, "# Два")]
    # One far down the screen, one wholly off it.
    for note_id, (x, y) in zip(ids, ((1200, 600), (2600, 1700))):
        label = put_on_desk(app, note_id)
        wait_until(lambda: geometry(app, note_id), message="first geometry record")
        assert app.request(label, "window.set_position", x=x, y=y) == {"ok": None}
        wait_until(lambda: geometry(app, note_id)["x"] == x, 5, message="position stored")
    move_pointer(app, 700, 400)

    tray.choose(service, "Собрать виджеты")
    # The screen is one 1600 × 1000 monitor without panels: the work area starts at 0, 0.
    want = {(24, 24), (48, 48)}
    wait_until(lambda: {place(app, "sticky-" + i) for i in ids} == want, 20, message="widgets gathered")
    # Each widget stored its new place itself.
    wait_until(lambda: {(geometry(app, i)["x"], geometry(app, i)["y"]) for i in ids} == want, 10,
               message="gathered places stored")
    assert {place(app, "sticky-" + i) for i in ids} == want


def test_a_widget_stored_off_every_screen_comes_back_at_start(start_app):
    app = start_app()
    panel_ready(app)
    note_id = new_note(app, "# Потерянный")
    label = put_on_desk(app, note_id)
    wait_until(lambda: geometry(app, note_id), message="first geometry record")
    assert app.request(label, "window.set_position", x=4000, y=300) == {"ok": None}
    wait_until(lambda: geometry(app, note_id)["x"] == 4000, 5, message="far place stored")
    assert app.stop() == 0

    again = start_app()
    # Nearest screen edge: the right one; the widget (320 wide) is kept whole on the screen.
    wait_until(lambda: place(again, label) == (1600 - 320, 300), 30, message="widget back on the screen")
    wait_until(lambda: (geometry(again, note_id)["x"], geometry(again, note_id)["y"]) == (1280, 300), 10,
               message="stored place corrected")


def test_taking_a_deletion_back_puts_the_widget_back_on_the_desktop(app):
    panel_ready(app)
    note_id = new_note(app, "# Вернётся")
    label = put_on_desk(app, note_id)
    before = notes(app)[note_id]
    click(app, "main", "Удалить", ".editor-bar button")
    wait_until(lambda: app.window(label) is None, message="widget closed with the deletion")
    wait_until(lambda: notes(app)[note_id]["deletedAt"] is not None, message="soft-deleted")

    click(app, "main", "Вернуть", ".undo-toast button")
    wait_until(lambda: (w := app.window(label)) and w["visible"], 20, message="widget back")
    wait_until(lambda: notes(app)[note_id] == before, 10, message="the record as it was before the deletion")
    assert stored(app, "sticky-open") == [note_id]
    assert app.eval("main", "return document.querySelector('.list li.item.selected .item-title')?.textContent") == "Вернётся"

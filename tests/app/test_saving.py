"""Saving under faults in the real application: WebKit's network process (which holds the note
database) killed under a running program, a data folder on a disk that fills up (and "Выход" or
a widget's close while it is full), and one that cannot be written at all from the start."""
import os
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import App, wait_until
from test_widgets import click, js, new_note, panel_ready, put_on_desk, read_store, select_note, stored, type_into

READ_STORE_FRESH = read_store(through_frame=True)

SAVE_ERROR = "return document.querySelector('.save-error')?.textContent ?? null"
WIDGET_TEXT = "return document.querySelector('textarea.sticky-input')?.value ?? null"


def bodies(app: App) -> dict[str, str]:
    return {n["id"]: n["body"] for n in app.eval("main", READ_STORE_FRESH)}


def children_named(pid: int, name: str) -> list[int]:
    out = subprocess.run(["pgrep", "-f", name], capture_output=True, text=True).stdout.split()
    found = []
    for p in out:
        try:
            stat = Path(f"/proc/{p}/stat").read_text()
        except OSError:
            continue
        if int(stat.rsplit(")", 1)[1].split()[1]) == pid:
            found.append(int(p))
    return found


def type_in_widget(app: App, label: str, text: str) -> None:
    click(app, label, "Редактировать", ".sticky-btn")
    wait_until(lambda: app.eval(label, "return !!document.querySelector('textarea.sticky-input')"), message="widget editor")
    type_into(app, label, "textarea.sticky-input", text)


def test_edits_after_the_network_process_dies_are_stored(start_app):
    app = start_app()
    panel_ready(app)
    in_panel = new_note(app, "панель до сбоя")
    in_widget = new_note(app, "виджет до сбоя")
    label = put_on_desk(app, in_widget)
    select_note(app, in_panel)

    [network] = children_named(app.proc.pid, "WebKitNetworkProcess")
    os.kill(network, signal.SIGKILL)
    wait_until(lambda: not Path(f"/proc/{network}").exists() or
               Path(f"/proc/{network}/stat").read_text().rsplit(")", 1)[1].split()[0] == "Z", message="process gone")

    type_into(app, "main", "textarea.input", "панель после сбоя")
    type_in_widget(app, label, "виджет после сбоя")
    wait_until(lambda: bodies(app).get(in_panel) == "панель после сбоя", 20, message="panel edit stored")
    wait_until(lambda: bodies(app).get(in_widget) == "виджет после сбоя", 20, message="widget edit stored")
    # Stored at the first try on a fresh connection: no failure was ever shown.
    assert app.eval("main", SAVE_ERROR) is None
    assert app.eval(label, SAVE_ERROR) is None

    # And again after a second crash, now of the process that took over.
    [second] = children_named(app.proc.pid, "WebKitNetworkProcess")
    os.kill(second, signal.SIGKILL)
    type_into(app, "main", "textarea.input", "панель после второго сбоя")
    wait_until(lambda: bodies(app).get(in_panel) == "панель после второго сбоя", 20, message="stored again")

    app.stop()
    again = start_app()
    panel_ready(again)
    assert bodies(again)[in_panel] == "панель после второго сбоя"
    assert bodies(again)[in_widget] == "виджет после сбоя"


@pytest.fixture
def small_disk(app_env):
    """The data folder on its own 8 MB tmpfs (mounting needs root; skipped where not allowed)."""
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", str(app_env.data)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {mounted.stderr.strip()}")
    yield app_env.data
    subprocess.run(["umount", "-l", str(app_env.data)], capture_output=True)


def fill(folder: Path) -> Path:
    filler = folder / "filler"
    subprocess.run(["dd", "if=/dev/zero", f"of={filler}", "bs=64k"], capture_output=True)
    return filler


def test_a_full_disk_shows_the_failure_keeps_the_text_and_stores_it_once_there_is_room(small_disk, start_app):
    app = start_app()
    panel_ready(app)
    note_id = new_note(app, "первая")
    filler = fill(small_disk)

    type_into(app, "main", "textarea.input", "первая\nправка на полном диске")
    started = time.monotonic()
    text = wait_until(lambda: app.eval("main", SAVE_ERROR), 10, message="failure shown")
    # Saved 400 ms after the change; shown well within 2 s of the failed write.
    assert time.monotonic() - started < 2.4 + 1.0
    assert text.startswith("Не сохранено: ")
    assert app.eval("main", "return document.querySelector('textarea.input').value") == "первая\nправка на полном диске"
    assert bodies(app)[note_id] == "первая"

    filler.unlink()
    wait_until(lambda: app.eval("main", SAVE_ERROR) is None, 40, message="failure line gone after a retry")
    assert bodies(app)[note_id] == "первая\nправка на полном диске"

    app.stop()
    again = start_app()
    panel_ready(again)
    assert bodies(again)[note_id] == "первая\nправка на полном диске"


def stays(predicate, seconds: float) -> bool:
    """True when `predicate` holds at every look for `seconds` (for what must not happen)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not predicate():
            return False
        time.sleep(0.1)
    return True


def test_quit_with_a_change_the_full_disk_refused_keeps_running_and_brings_its_window_forward(
        small_disk, start_app, watcher):
    app = start_app()
    service = watcher.wait_registration()
    panel_ready(app)
    note_id = new_note(app, "перед выходом")
    filler = fill(small_disk)
    edited = "перед выходом\nправка, которой некуда лечь"
    type_into(app, "main", "textarea.input", edited)
    wait_until(lambda: app.eval("main", SAVE_ERROR), 10, message="failure shown")
    # Out of sight behind the tray: "Выход" has to bring it back.
    app.close_request("main")
    wait_until(lambda: not app.window("main")["visible"], message="panel hidden")

    watcher.choose(service, "Выход")
    wait_until(lambda: app.window("main")["visible"], 10, message="panel brought forward")
    assert stays(app.running, 3), "the program ended with a change it could not store"
    assert app.eval("main", "return document.querySelector('textarea.input').value") == edited
    assert app.eval("main", SAVE_ERROR).startswith("Не сохранено: ")
    assert bodies(app)[note_id] == "перед выходом"

    # Room again: the retry stores the change, and now "Выход" ends the program.
    filler.unlink()
    wait_until(lambda: app.eval("main", SAVE_ERROR) is None, 40, message="stored after a retry")
    watcher.choose(service, "Выход")
    assert app.proc.wait(15) == 0

    again = start_app()
    panel_ready(again)
    assert bodies(again)[note_id] == edited


CLOSE_BUTTON = "Скрыть виджет — заметка останется на столе"


def test_a_widget_whose_change_was_refused_stays_open_and_a_signal_still_ends_the_program(small_disk, start_app):
    app = start_app()
    panel_ready(app)
    note_id = new_note(app, "в виджете")
    label = put_on_desk(app, note_id)
    filler = fill(small_disk)
    edited = "в виджете\nправка на полном диске"
    type_in_widget(app, label, edited)
    wait_until(lambda: app.eval(label, SAVE_ERROR), 10, message="failure shown in the widget")

    # Its own ✕, then the window manager's close: the widget stays with its text each time.
    is_open = lambda: bool(app.window(label) and app.window(label)["visible"])  # noqa: E731
    click(app, label, CLOSE_BUTTON, ".sticky-btn")
    assert stays(is_open, 3), "✕ closed a widget whose change was not stored"
    app.close_request(label)
    assert stays(is_open, 3), "a close request closed a widget whose change was not stored"
    assert app.eval(label, WIDGET_TEXT) == edited
    assert label in app.request("main", "window.list")["ok"]
    # "Убрать со стола" in the panel unlists the note before it asks the widget to close: the
    # widget that stays lists itself again, so the next start still brings it back.
    click(app, "main", "Убрать со стола")
    assert stays(is_open, 3), "«Убрать со стола» closed a widget whose change was not stored"
    wait_until(lambda: note_id in stored(app, "sticky-open"), 10, message="the widget listed again")

    # With room the change is stored and ✕ closes the widget.
    filler.unlink()
    wait_until(lambda: app.eval(label, SAVE_ERROR) is None, 40, message="stored after a retry")
    click(app, label, CLOSE_BUTTON, ".sticky-btn")
    wait_until(lambda: app.window(label) is None, 10, message="widget closed")
    assert bodies(app)[note_id] == edited

    # The session ending does not wait for the disk: a change refused again is given up.
    filler = fill(small_disk)
    type_into(app, "main", "textarea.input", "в панели на полном диске")
    wait_until(lambda: app.eval("main", SAVE_ERROR), 10, message="failure shown in the panel")
    assert app.stop() == 0


def test_a_data_folder_that_cannot_be_written_is_reported_once_and_notes_live_in_memory(app_env, start_app):
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m,ro", "tmpfs", str(app_env.data)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {mounted.stderr.strip()}")
    try:
        app = start_app()
        wait_until(lambda: app.eval("main", "return !!document.querySelector('.app .list')"), message="panel view")
        text = wait_until(lambda: app.eval("main", SAVE_ERROR), 10, message="start-up notice")
        assert text.startswith("Не сохранено: ") and "только в памяти" in text
        assert app.eval("main", "return document.querySelectorAll('.save-error').length") == 1
        # Work goes on in memory.
        click(app, "main", "Новая заметка — Ctrl+N")
        wait_until(lambda: app.eval("main", "return !!document.querySelector('textarea.input')"), message="new note")
        type_into(app, "main", "textarea.input", "в памяти")
        wait_until(lambda: app.eval("main", "return document.querySelector('.list .item-title')?.textContent") == "в памяти",
                   message="listed")
        assert app.eval("main", "return document.querySelectorAll('.save-error').length") == 1
        app.stop()
    finally:
        subprocess.run(["umount", "-l", str(app_env.data)], capture_output=True)


# ---- two windows on one note ---------------------------------------------------------------------


def test_a_widget_editor_takes_the_panels_saved_line_and_both_sides_typing_keep_both(start_app):
    app = start_app()
    panel_ready(app)
    note_id = new_note(app, "# Общая\nстрока")
    label = put_on_desk(app, note_id)
    select_note(app, note_id)
    click(app, label, "Редактировать", ".sticky-btn")
    wait_until(lambda: app.eval(label, WIDGET_TEXT) == "# Общая\nстрока", message="widget editor")

    # The panel appends a line and saves it: the idle widget editor shows it, and typing there
    # keeps it.
    type_into(app, "main", "textarea.input", "# Общая\nстрока\nиз панели")
    wait_until(lambda: app.eval(label, WIDGET_TEXT) == "# Общая\nстрока\nиз панели", 10, message="widget took the line")
    app.eval(label, """
const ta = document.querySelector('textarea.sticky-input');
ta.focus();
ta.value = ta.value.replace('строка', 'строка из виджета');
ta.dispatchEvent(new Event('input', {bubbles: true}));
return null;""")
    merged = "# Общая\nстрока из виджета\nиз панели"
    wait_until(lambda: bodies(app)[note_id] == merged, 10, message="both lines stored")
    wait_until(lambda: app.eval("main", "return document.querySelector('textarea.input').value") == merged, 10,
               message="panel shows the widget's change")

    # Both type on the same spot within 100 ms: one text stays, the other becomes a copy.
    widget_text = js(merged + "\nконец из виджета")
    app.eval(label, f"""
const ta = document.querySelector('textarea.sticky-input');
ta.value = {widget_text};
ta.dispatchEvent(new Event('input', {{bubbles: true}}));
return null;""")
    type_into(app, "main", "textarea.input", merged + "\nконец из панели")
    wait_until(lambda: len(bodies(app)) == 2, 10, message="conflict copy stored")
    stored = bodies(app)
    texts = sorted(stored.values())
    assert any(t.endswith("конец из виджета") for t in texts) and any(t.endswith("конец из панели") for t in texts)
    copy = next(t for i, t in stored.items() if i != note_id)
    assert copy.startswith("# Общая (конфликт)\n")
    titles = "return [...document.querySelectorAll('.list .item-title')].map(e => e.textContent).sort()"
    wait_until(lambda: app.eval("main", titles) == ["Общая", "Общая (конфликт)"], 10, message="copy listed in the panel")
    shown = app.eval("main", "return document.querySelector('.toast.notice')?.textContent ?? null") or \
        app.eval(label, "return document.querySelector('.toast.notice')?.textContent ?? null")
    assert shown and "«Общая (конфликт)»" in shown


def test_ticks_clicked_around_the_widgets_own_save_are_all_stored(start_app):
    app = start_app()
    panel_ready(app)
    note_id = new_note(app, "- [ ] A\n- [ ] B\n- [ ] C")
    label = put_on_desk(app, note_id)
    wait_until(lambda: app.eval(label, "return document.querySelectorAll('[data-cb]').length") == 3, message="boxes")
    # A, then B just after A's save has gone out (its "note-changed" comes back meanwhile), then C.
    app.eval(label, """
const box = (k) => document.querySelector(`[data-cb="${k}"]`);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
box(0).click();
await pause(402);
box(1).click();
await pause(120);
box(2).click();
return null;""")
    ticked = "- [x] A\n- [x] B\n- [x] C"
    wait_until(lambda: bodies(app)[note_id] == ticked, 10, message="all three ticks stored")
    wait_until(lambda: app.eval(label, "return document.querySelectorAll('.sticky-body input:checked').length") == 3,
               message="three boxes shown ticked")
    wait_until(lambda: app.eval("main", "return document.querySelector('textarea.input').value") == ticked, 10,
               message="panel shows them")


@pytest.mark.parametrize("fault", [signal.SIGSTOP, signal.SIGKILL], ids=["document-hangs", "document-gone"])
def test_a_document_that_cannot_answer_does_not_hold_the_exit(small_disk, start_app, watcher, fault):
    app = start_app()
    service = watcher.wait_registration()
    panel_ready(app)
    new_note(app, "перед сбоем")
    fill(small_disk)
    type_into(app, "main", "textarea.input", "перед сбоем\nправка на полном диске")
    wait_until(lambda: app.eval("main", SAVE_ERROR), 10, message="failure shown")
    # The document's process stops answering, or is gone: its flush can tell nothing, and
    # "Выход" ends the program after the bounded wait instead of waiting for ever.
    web = children_named(app.proc.pid, "WebKitWebProcess")
    assert web
    for pid in web:
        os.kill(pid, fault)
    try:
        watcher.choose(service, "Выход")
        assert app.proc.wait(15) == 0
    finally:
        for pid in web:
            if fault == signal.SIGSTOP and Path(f"/proc/{pid}").exists():
                os.kill(pid, signal.SIGCONT)

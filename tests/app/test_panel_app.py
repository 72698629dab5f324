"""The panel inside the real application: the settings dialog (theme, the settings file, the
change broadcast to widgets), the start-with-session box, and what the panel looks like."""
import json
import shutil
import time

import pytest

from conftest import wait_until
from test_widgets import (click, colours, new_note, panel_ready, put_on_desk, record, recorded, screenshot)

AUTOSTART_BOX = "Запускать вместе с Windows"
START_MODE_BOX = "Открывать не панель, а виджеты по иконке в трее"
COLLAPSE_BOX = "Сворачивать виджет после копирования"


def settings_bytes(start_mode="window", collapse=False, theme="auto", all_desktops=True, shortcut="Ctrl+Alt+N") -> bytes:
    return (f'{{\n  "startMode": "{start_mode}",\n  "collapseAfterCopy": {str(collapse).lower()},\n'
            f'  "theme": "{theme}",\n  "widgetsOnAllDesktops": {str(all_desktops).lower()},\n'
            f'  "newNoteShortcut": "{shortcut}"\n}}').encode()


def open_settings(app):
    click(app, "main", "Настройки", ".sidebar-foot button")
    wait_until(lambda: app.eval("main", "return document.querySelector('.modal h2')?.textContent") == "Настройки",
               message="settings dialog")


def theme_of(app, label="main"):
    return app.eval(label, "return document.documentElement.dataset.theme ?? null")


def chosen_theme_button(app):
    return app.eval("main", "return [...document.querySelectorAll('.segmented .seg.on')].map(b => b.textContent)")


def box(app, text):
    """The checkbox of the settings row reading `text`: [checked]."""
    return app.eval("main", """
        const row = [...document.querySelectorAll('label.setting')].find(l => l.textContent.trim() === %s);
        return row ? row.querySelector('input').checked : null;""" % json.dumps(text, ensure_ascii=False))


def toggle_box(app, text):
    assert app.eval("main", """
        const row = [...document.querySelectorAll('label.setting')].find(l => l.textContent.trim() === %s);
        if (!row) return false;
        row.querySelector('input').click();
        return true;""" % json.dumps(text, ensure_ascii=False)) is True


def events_of(app, label, name):
    return [p for e, p in recorded(app, label)["events"] if e == name]


# ---- settings and theme ------------------------------------------------------------------------

def test_settings_dialog_stores_each_choice_and_applies_the_theme(app, app_env):
    panel_ready(app)
    open_settings(app)
    assert chosen_theme_button(app) == ["Как в системе"]
    assert [box(app, t) for t in (AUTOSTART_BOX, START_MODE_BOX, COLLAPSE_BOX)] == [False, False, False]

    click(app, "main", "Тёмное", ".segmented button")
    wait_until(lambda: theme_of(app) == "dark", 5, message="dark theme")
    wait_until(lambda: app_env.settings_file.exists() and app_env.settings_file.read_bytes() == settings_bytes(theme="dark"),
               3, message="dark theme stored")
    assert chosen_theme_button(app) == ["Тёмное"]

    toggle_box(app, COLLAPSE_BOX)
    wait_until(lambda: app_env.settings_file.read_bytes() == settings_bytes(collapse=True, theme="dark"), 5,
               message="collapse after copy stored")
    toggle_box(app, START_MODE_BOX)
    wait_until(lambda: app_env.settings_file.read_bytes() == settings_bytes("widgets", True, "dark"), 5,
               message="start mode stored")
    assert [box(app, START_MODE_BOX), box(app, COLLAPSE_BOX)] == [True, True]

    click(app, "main", "Светлое", ".segmented button")
    wait_until(lambda: theme_of(app) == "light", 5, message="light theme")
    wait_until(lambda: app_env.settings_file.read_bytes() == settings_bytes("widgets", True, "light"), 5,
               message="light theme stored")
    assert app.invoke("main", "get_settings") == {"ok": {"startMode": "widgets", "collapseAfterCopy": True, "theme": "light",
                                                         "widgetsOnAllDesktops": True, "newNoteShortcut": "Ctrl+Alt+N"}}

    # Closed and opened again, the dialog shows what is stored.
    click(app, "main", "Закрыть", ".modal-close")
    wait_until(lambda: app.eval("main", "return document.querySelector('.modal') === null"), message="dialog closed")
    open_settings(app)
    assert chosen_theme_button(app) == ["Светлое"]
    assert [box(app, START_MODE_BOX), box(app, COLLAPSE_BOX)] == [True, True]


def test_stored_theme_is_applied_at_start(app_env, start_app):
    app_env.write_settings(settings_bytes(theme="dark"))
    app = start_app()
    # The host hands the panel's document the stored settings before its first frame, which is
    # then painted dark already instead of light and dark a moment later.
    assert app.eval("main", "return window.__listorikBoot.settings.theme") == "dark"
    panel_ready(app)
    wait_until(lambda: theme_of(app) == "dark", message="dark theme at start")


def test_settings_changed_reaches_a_widget_only_after_a_successful_save(app, app_env):
    panel_ready(app)
    note_id = new_note(app, "# Виджет слушает")
    label = put_on_desk(app, note_id)
    # The widget's own subscription is in place once it has loaded its settings.
    wait_until(lambda: theme_of(app, label) in ("light", "dark"), message="widget theme")
    record(app, label)
    record(app, "main")
    open_settings(app)

    click(app, "main", "Тёмное", ".segmented button")
    wait_until(lambda: events_of(app, label, "settings-changed") == [None], 5, message="settings-changed in the widget")
    wait_until(lambda: theme_of(app, label) == "dark", 5, message="widget follows the stored theme")
    assert app_env.settings_file.read_bytes() == settings_bytes(theme="dark")

    # The settings folder replaced by a plain file: the save fails, nothing is broadcast, the
    # dialog says so and goes back to the choice the file still holds.
    folder = app_env.settings_file.parent
    aside = folder.with_name(folder.name + ".aside")
    folder.rename(aside)
    folder.write_bytes(b"not a folder")
    click(app, "main", "Светлое", ".segmented button")
    wait_until(lambda: any(w.startswith("не удалось сохранить настройки:") for w in recorded(app, "main")["warnings"]), 5,
               message="save warning")
    wait_until(lambda: app.eval("main", "return document.querySelector('.modal .settings-error')?.textContent ?? null")
               == "Не удалось сохранить настройки: не найден каталог настроек", 5, message="failed save shown")
    wait_until(lambda: chosen_theme_button(app) == ["Тёмное"], 5, message="stored choice shown again")
    wait_until(lambda: theme_of(app) == "dark", 5, message="stored theme applied again")
    time.sleep(1.0)
    assert events_of(app, label, "settings-changed") == [None]
    assert theme_of(app, label) == "dark"

    # Restored: the next choice is stored and broadcast again, and the failure notice goes.
    folder.unlink()
    aside.rename(folder)
    click(app, "main", "Как в системе", ".segmented button")
    wait_until(lambda: app.eval("main", "return document.querySelector('.modal .settings-error') === null"), 5,
               message="failure notice gone")
    wait_until(lambda: events_of(app, label, "settings-changed") == [None, None], 5, message="second settings-changed")
    assert app_env.settings_file.read_bytes() == settings_bytes(theme="auto")
    wait_until(lambda: theme_of(app, label) == app.request(label, "window.theme")["ok"], 5,
               message="widget follows the system theme")


# ---- start with the session ------------------------------------------------------------------------

def test_autostart_box_writes_and_removes_the_entry_and_shows_failures(app, app_env):
    panel_ready(app)
    record(app, "main")
    entry = app_env.config / "autostart" / "ru.listorik.app.desktop"
    open_settings(app)
    assert box(app, AUTOSTART_BOX) is False

    toggle_box(app, AUTOSTART_BOX)
    wait_until(lambda: entry.exists(), 5, message="autostart entry")
    assert "Name=Листорик" in entry.read_text()
    assert box(app, AUTOSTART_BOX) is True

    toggle_box(app, AUTOSTART_BOX)
    wait_until(lambda: not entry.exists(), 5, message="entry removed")
    assert box(app, AUTOSTART_BOX) is False

    # A regular file where the autostart folder belongs: switching on fails, the box goes back.
    folder = entry.parent
    shutil.rmtree(folder)
    folder.write_bytes(b"")
    toggle_box(app, AUTOSTART_BOX)
    wait_until(lambda: any(w.startswith("не удалось изменить автозапуск:") for w in recorded(app, "main")["warnings"]), 5,
               message="autostart warning")
    wait_until(lambda: box(app, AUTOSTART_BOX) is False, 5, message="box back to off")
    time.sleep(0.3)
    assert box(app, AUTOSTART_BOX) is False
    assert folder.is_file()

    # Switched on for real, then the folder turns into a file: switching off fails, the box stays on.
    folder.unlink()
    toggle_box(app, AUTOSTART_BOX)
    wait_until(lambda: entry.exists() and box(app, AUTOSTART_BOX) is True, 5, message="on again")
    shutil.rmtree(folder)
    folder.write_bytes(b"")
    warnings_before = len(recorded(app, "main")["warnings"])
    toggle_box(app, AUTOSTART_BOX)
    wait_until(lambda: len(recorded(app, "main")["warnings"]) > warnings_before, 5, message="second autostart warning")
    wait_until(lambda: box(app, AUTOSTART_BOX) is True, 5, message="box back to on")


def test_autostart_box_shows_an_existing_entry_at_start(app_env, start_app):
    entry = app_env.config / "autostart" / "ru.listorik.app.desktop"
    entry.parent.mkdir(parents=True)
    entry.write_text("[Desktop Entry]\nType=Application\nName=Листорик\nExec=/bin/true\n")
    app = start_app()
    panel_ready(app)
    open_settings(app)
    wait_until(lambda: box(app, AUTOSTART_BOX) is True, 5, message="box ticked")


# ---- what it looks like ------------------------------------------------------------------------------

@pytest.mark.parametrize("theme", ["light", "dark"])
def test_panel_screenshots(app_env, start_app, theme):
    app_env.write_settings(settings_bytes(theme=theme))
    app = start_app()
    panel_ready(app)
    new_note(app, "# Покупки\n- [x] хлеб\n- [ ] молоко\n#дом")
    new_note(app, "# Пароли\nвход: `admin`\n#работа")
    wait_until(lambda: theme_of(app) == theme, message="theme")
    app.request("main", "window.set_position", x=20, y=20)
    wait_until(lambda: app.window("main")["x"] == 20, message="panel placed")
    time.sleep(1.0)
    path = screenshot(app, f"panel-{theme}", "main")
    w = app.window("main")
    assert colours(path, f"{w['width']}x{w['height']}+16+16") > 100, f"blank panel in {path}"

    open_settings(app)
    time.sleep(0.8)
    path = screenshot(app, f"panel-{theme}-settings", "main")
    assert colours(path, f"{w['width']}x{w['height']}+16+16") > 100, f"blank panel in {path}"


# ---- the still backdrop's images, kept across starts -------------------------------------------

STORED = "return localStorage.getItem('backdrop-images');"
SHOWN = """
const app = document.querySelector('.app');
return app.classList.contains('baked') && !app.classList.contains('bake-pending')
  && app.style.getPropertyValue('--backdrop-image');
"""
# A 1 × 1 PNG, distinguishable from anything the panel draws.
DOT = ("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")


def test_backdrop_images_are_kept_for_the_next_start_and_bad_ones_drawn_again(app_env, start_app):
    app = start_app()
    panel_ready(app)
    drawn = wait_until(lambda: app.eval("main", SHOWN), message="backdrop drawn")
    [entry] = json.loads(app.eval("main", STORED))
    assert f'url("{entry["backdrop"]}")' == drawn
    # The next start takes the stored images for the same window instead of drawing them.
    app.eval("main", "localStorage.setItem('backdrop-images', %s); return null;"
             % json.dumps(json.dumps([{**entry, "backdrop": DOT}])))
    app.stop()
    app = start_app()
    panel_ready(app)
    assert wait_until(lambda: app.eval("main", SHOWN), message="stored backdrop") == f'url("{DOT}")'
    # Unreadable stored images are drawn again and stored afresh.
    app.eval("main", "localStorage.setItem('backdrop-images', '[{\"key\": 1}, \"x\"'); return null;")
    app.stop()
    app = start_app()
    panel_ready(app)
    assert wait_until(lambda: app.eval("main", SHOWN), message="backdrop drawn again") == drawn
    assert json.loads(app.eval("main", STORED)) == [entry]


# ---- the editor bar at the panel's minimum size ---------------------------------------------------

BAR_LAYOUT = """
const bar = document.querySelector('.editor-bar');
const buttons = [...bar.querySelectorAll(':scope > button, :scope > .bar-more > button')];
const b = bar.getBoundingClientRect();
return {
  labels: buttons.map((x) => x.textContent.trim()),
  // One line: a label that wraps makes its button taller than the bar's other labelled ones.
  heights: [...new Set(buttons.filter((x) => x.textContent.trim() !== '⋯')
    .map((x) => Math.round(x.getBoundingClientRect().height)))].length,
  inside: buttons.every((x) => { const r = x.getBoundingClientRect(); return r.left >= b.left && r.right <= b.right + 0.5; }),
  overflow: bar.scrollWidth > bar.clientWidth,
};
"""


def test_editor_bar_fits_the_minimum_panel_with_every_action_reachable(app):
    panel_ready(app)
    new_note(app, "# Узко\nтекст")
    assert app.request("main", "window.set_size", width=720, height=460) == {"ok": None}
    wait_until(lambda: app.eval("main", "return innerWidth") == 720, message="panel at its minimum size")
    for mode in ("edit", "preview"):
        for desk in ("На стол", "Убрать со стола"):
            layout = wait_until(lambda: (l := app.eval("main", BAR_LAYOUT)) and desk in l["labels"] and l,
                                message=f"{desk} in the bar ({mode})")
            assert layout["labels"] == ["Просмотр" if mode == "edit" else "Редактировать", desk, "⋯"], layout
            assert layout["heights"] == 1 and layout["inside"] and not layout["overflow"], (mode, desk, layout)
            click(app, "main", desk, ".editor-bar button")
        click(app, "main", "Просмотр" if mode == "edit" else "Редактировать", ".editor-bar button")
    # The secondary actions sit behind "⋯" and still work.
    click(app, "main", "⋯", ".editor-bar button")
    menu = app.eval("main", "return [...document.querySelectorAll('.bar-menu button')].map(b => b.textContent.trim())")
    assert menu == ["Закрепить", "Удалить"]
    click(app, "main", "Закрепить", ".bar-menu button")
    wait_until(lambda: app.eval("main", "return !document.querySelector('.bar-menu')"), message="menu closed")
    click(app, "main", "⋯", ".editor-bar button")
    click(app, "main", "Удалить", ".bar-menu button")
    wait_until(lambda: app.eval("main", "return !document.querySelector('.editor-bar')"), message="note deleted")
    # At the default size the bar shows every button itself, as before.
    assert app.request("main", "window.set_size", width=1100, height=720) == {"ok": None}
    wait_until(lambda: app.eval("main", "return innerWidth") == 1100, message="default size")
    new_note(app, "# Широко")
    wait_until(lambda: app.eval("main", BAR_LAYOUT)["labels"] == ["Закрепить", "Просмотр", "На стол", "Удалить"],
               message="wide bar")

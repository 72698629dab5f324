"""The notes outside the web view: the daily backup file, export to Markdown files and import
from files, in the real application. The file chooser is answered through the test build's
automation channel ("choose"), which stands in for the user's pick."""
import datetime
import json
import os

from conftest import wait_until
from test_widgets import click, new_note, notes, panel_ready, put_on_desk


def backups(app_env):
    folder = app_env.data / "ru.listorik.app" / "backups"
    return sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []


def today_backup(app_env):
    return app_env.data / "ru.listorik.app" / "backups" / f"notes-{datetime.date.today():%Y-%m-%d}.json"


def open_settings(app):
    click(app, "main", "Настройки", ".sidebar-foot button")
    wait_until(lambda: app.eval("main", "return document.querySelector('.modal h2')?.textContent") == "Настройки",
               message="settings dialog")


def report(app):
    return app.eval("main", """
        const r = document.querySelector('.files-report');
        return r ? [r.querySelector('p').textContent, [...r.querySelectorAll('li')].map(l => l.textContent)] : null;""")


def choose(app, *paths):
    assert app.client.call("choose", paths=[str(p) for p in paths]) == {"ok": None}


def test_a_backup_file_appears_after_a_change_and_holds_the_note(app, app_env):
    panel_ready(app)
    note_id = new_note(app, "# Резерв\nстрока")

    def holds_note():
        path = today_backup(app_env)
        if not path.exists():
            return None
        records = json.loads(path.read_text(encoding="utf-8"))
        return next((r for r in records if r["id"] == note_id and r["body"] == "# Резерв\nстрока"), None)

    rec = wait_until(holds_note, 30, message="today's backup holding the note")
    assert rec == notes(app)[note_id], "the record as the store keeps it"
    assert backups(app_env) == [today_backup(app_env).name], "one file a day, no temporary left"

    # The backup folder and files are the panel's: a widget is refused.
    label = put_on_desk(app, note_id)
    for op in ("notes.backup_needed", "notes.backup_write", "notes.import_choose"):
        assert app.request(label, op, records=[], first=True, last=True) == {
            "error": f"операция «{op}» запрещена для этого окна"}
    assert app.request("main", "notes.backup_needed") == {"ok": False}


def test_export_writes_one_markdown_file_per_live_note(app, tmp_path):
    panel_ready(app)
    first = new_note(app, "# План\nпервый")
    second = new_note(app, "# План\nвторой")
    empty = new_note(app, "   ")
    gone = new_note(app, "# Удалённая")
    app.eval("main", "document.activeElement?.blur()")
    click(app, "main", "Удалить", ".editor-bar button")
    wait_until(lambda: notes(app)[gone]["deletedAt"], message="deletion stored")
    target = tmp_path / "export"
    target.mkdir()
    (target / "План.md").write_text("чужой файл", encoding="utf-8")

    open_settings(app)
    choose(app, target)
    click(app, "main", "Экспорт…")
    wait_until(lambda: report(app), message="export report")
    assert report(app) == ["Экспортированы 3 заметки", []]

    stored = notes(app)
    files = {p.name: p for p in target.iterdir()}
    assert sorted(files) == ["Без названия.md", "План (2).md", "План (3).md", "План.md"]
    assert files["План.md"].read_text(encoding="utf-8") == "чужой файл", "a file already there is left alone"
    bodies = {files["План (2).md"].read_text(encoding="utf-8"), files["План (3).md"].read_text(encoding="utf-8")}
    assert bodies == {"# План\nпервый", "# План\nвторой"}
    assert files["Без названия.md"].read_bytes() == "   ".encode()
    for name, note_id in (("Без названия.md", empty),):
        assert int(os.stat(files[name]).st_mtime * 1000) == stored[note_id]["updatedAt"]
    by_body = {files[n].read_text(encoding="utf-8"): files[n] for n in ("План (2).md", "План (3).md")}
    assert int(os.stat(by_body["# План\nпервый"]).st_mtime * 1000) == stored[first]["updatedAt"]
    assert int(os.stat(by_body["# План\nвторой"]).st_mtime * 1000) == stored[second]["updatedAt"]


def test_import_makes_notes_of_text_files_and_restores_missing_backup_records(app, tmp_path):
    panel_ready(app)
    kept = new_note(app, "# Своя\nновее")
    stored_before = notes(app)[kept]
    src = tmp_path / "in"
    src.mkdir()
    (src / "windows.txt").write_bytes(b"\xef\xbb\xbf# \xd0\x98\xd0\xb7 Windows\r\n- [ ] \xd0\xb4\xd0\xb5\xd0\xbb\xd0\xbe\r\n")
    (src / "latin1.md").write_bytes(b"caf\xe9")
    (src / "huge.md").write_bytes(b"a" * (5 * 1024 * 1024 + 1))
    restored = {"id": "0f0f0f0f-0000-4000-8000-000000000001", "title": "Из копии", "body": "# Из копии\n#тег",
                "tags": ["тег"], "pinned": True, "createdAt": 1000, "updatedAt": 2000, "deletedAt": None}
    older_copy = dict(stored_before, body="старое", title="старое", updatedAt=1)
    (src / "notes-2026-01-01.json").write_text(json.dumps([restored, older_copy, {"id": 5}]), encoding="utf-8")

    open_settings(app)
    choose(app, src / "windows.txt", src / "latin1.md", src / "huge.md", src / "notes-2026-01-01.json")
    click(app, "main", "Импорт…")
    wait_until(lambda: report(app), message="import report")
    assert report(app) == ["Импортированы 2 заметки", [
        "«latin1.md»: текст не в кодировке UTF-8",
        "«huge.md»: файл больше 5 МиБ",
    ]]

    after = notes(app)
    assert after[kept] == stored_before, "a record the store holds is never overwritten"
    assert after[restored["id"]] == restored
    [made] = [n for i, n in after.items() if i not in (kept, restored["id"])]
    assert made["body"] == "# Из Windows\n- [ ] дело\n"
    assert made["title"] == "Из Windows" and made["deletedAt"] is None
    # The panel lists what came in without a restart.
    titles = "return [...document.querySelectorAll('.list .item-title')].map(e => e.textContent).sort()"
    wait_until(lambda: app.eval("main", titles) == sorted(["📌Из копии", "Своя", "Из Windows"]), 5,
               message="the imported notes listed")

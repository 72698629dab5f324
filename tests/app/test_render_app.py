"""Hostile notes in the real program (WebKitGTK under the app:// origin): the rendering worker
loads and keeps the windows answering while a note is slow to parse, a note can neither hide a
widget's bar nor cover it, and no document is navigated away from its own address."""
import json

from conftest import App, wait_until
from test_widgets import click, new_note, notes, panel_ready, put_on_desk, select_note

SLOW = "_a" * 100000  # far past the budget for the parser, and no limit catches it beforehand
DEEP = "- " * 20000 + "x"  # caught by the nesting limit

PREVIEW_STATE = """
const p = document.querySelector(%s);
if (!p) return null;
return {busy: p.getAttribute('aria-busy') === 'true', pre: p.querySelectorAll('pre').length,
        other: p.querySelectorAll(':scope > :not(pre):not(.note-chunk)').length, length: p.textContent.length};
"""


def preview_state(app: App, label: str, selector: str):
    return app.eval(label, PREVIEW_STATE % json.dumps(selector))


def test_slow_and_deep_notes_show_as_text_while_every_window_answers(app: App):
    panel_ready(app)
    ordinary = new_note(app, "Обычная\n- [ ] дело")
    label = put_on_desk(app, ordinary)
    slow = new_note(app, "Медленная\n" + SLOW)
    deep = new_note(app, "Глубокая\n" + DEEP)

    # The panel's preview of the slow note: while the worker parses, the panel and the widget
    # (same web process) answer at once; then the note shows as its plain text.
    select_note(app, slow)
    app.eval("main", "document.querySelector('.editor-bar button[title=\"Ctrl+E\"]').click(); return null;")
    wait_until(lambda: preview_state(app, "main", ".preview") is not None, message="preview shown")
    answers = 0
    while (state := preview_state(app, "main", ".preview"))["busy"]:
        assert app.eval(label, "return document.querySelector('.sticky-body input[data-cb]') !== null", timeout=5) is True
        answers += 1
    # The text goes in a piece at a time.
    state = wait_until(lambda: (s := preview_state(app, "main", ".preview"))["length"] == len("Медленная\n" + SLOW) and s,
                       message="slow note shown whole")
    assert state["pre"] >= 1 and state["other"] == 0
    assert answers >= 1, "the preview was never seen waiting for its worker"

    # The deep note is caught before parsing; the panel then renders ordinary notes as usual.
    click(app, "main", "Глубокая", ".list .item-title")
    wait_until(lambda: (s := preview_state(app, "main", ".preview")) and not s["busy"] and s["length"] == len("Глубокая\n" + DEEP),
               message="deep note shown")
    assert preview_state(app, "main", ".preview")["other"] == 0
    click(app, "main", "Обычная", ".list .item-title")
    wait_until(lambda: app.eval("main", "return document.querySelectorAll('.preview input[data-cb]').length") == 1,
               message="ordinary note rendered")


def test_a_note_cannot_hide_or_cover_its_widget_nor_reach_the_web(app: App):
    panel_ready(app)
    body = ("Захват\n\n<style>.sticky-bar, .sticky-tools { display: none }</style>"
            '<div style="position: fixed; inset: 0; z-index: 99999; background: red">крышка</div>'
            '<img src="http://127.0.0.1:9/pixel.png" alt="след">\n\n![метка](http://127.0.0.1:9/md.png)')
    note_id = new_note(app, body)
    label = put_on_desk(app, note_id)
    wait_until(lambda: app.eval(label, "return document.querySelectorAll('.sticky-body .remote-image').length") == 2,
               message="placeholders in the widget")
    seen = app.eval(label, """
const bar = document.querySelector('.sticky-bar');
const r = bar.getBoundingClientRect();
const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
return {barShown: getComputedStyle(bar).display !== 'none' && r.height > 10,
        barOnTop: !!top && !!top.closest('.sticky-bar'),
        styles: document.querySelectorAll('.sticky-body style').length,
        images: [...document.querySelectorAll('.sticky-body img')].length,
        placeholders: [...document.querySelectorAll('.sticky-body .remote-image')].map((e) => e.textContent)};
""")
    assert seen == {"barShown": True, "barOnTop": True, "styles": 0, "images": 0,
                    "placeholders": ["Изображение «след»: http://127.0.0.1:9/pixel.png",
                                     "Изображение «метка»: http://127.0.0.1:9/md.png"]}
    # The origin's policy refuses a web image even where the sanitiser is not asked.
    loaded = app.eval(label, """
const img = new Image();
const done = new Promise((resolve) => { img.onload = () => resolve('loaded'); img.onerror = () => resolve('refused'); });
img.src = 'http://127.0.0.1:9/direct.png';
return await done;
""")
    assert loaded == "refused"
    assert note_id in notes(app)


def test_no_document_is_navigated_away_from_its_own_address(app: App):
    panel_ready(app)
    note_id = new_note(app, "Ссылки")
    label = put_on_desk(app, note_id)
    app.eval("main", "window.__mark = 1; return null;")
    app.eval(label, "window.__mark = 1; return null;")
    # A link, an image-map area and a plain address change, each to the other view's document.
    app.eval("main", """
const a = document.createElement('a'); a.href = '/index.html?sticky=' + %s; document.body.append(a); a.click();
const m = document.createElement('map'); m.name = 'm';
const area = document.createElement('area'); area.href = '/index.html?sticky=x'; area.shape = 'default';
m.append(area); document.body.append(m); area.click();
location.href = '/index.html?sticky=y';
return null;
""" % json.dumps(note_id))
    app.eval(label, "location.href = '/index.html'; return null;")
    for w in ("main", label):
        for _ in range(10):
            assert app.eval(w, "return window.__mark === 1 && document.readyState === 'complete'") is True
    assert app.eval("main", "return location.search") == ""
    assert app.eval(label, "return new URLSearchParams(location.search).get('sticky')") == note_id
    # Its own document may still load again: a reload comes back with the same address.
    app.eval(label, "location.reload(); return null;")
    wait_until(lambda: app.eval(label, "return document.readyState === 'complete' && !!window.__listorikShell && !window.__mark"),
               30, message="widget reloaded")
    assert app.eval(label, "return new URLSearchParams(location.search).get('sticky')") == note_id
    assert app.eval("main", "return window.__mark") == 1

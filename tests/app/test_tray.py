"""The tray icon over D-Bus. The test plays the desktop's StatusNotifierWatcher and tray host on
the private session bus: it receives the item's registration, reads its properties and menu,
clicks the icon (Activate), opens the menu (AboutToShow / "opened") and chooses items
("clicked"), as a panel applet would."""
import json
import subprocess
import time

import pytest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from conftest import PLAIN_BINARY, App, wait_until  # noqa: E402

ITEM_PATH = "/StatusNotifierItem"
ITEM_IFACE = "org.kde.StatusNotifierItem"
WATCHER = "org.kde.StatusNotifierWatcher"
MENU_IFACE = "com.canonical.dbusmenu"

WATCHER_XML = """
<node>
  <interface name='org.kde.StatusNotifierWatcher'>
    <method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>
    <method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>
    <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
    <property name='ProtocolVersion' type='i' access='read'/>
  </interface>
</node>"""

CREATION_MENU = [
    ("new_note", "Новая заметка"),
    (None, None),
    ("panel", "Свернуть панель"),
    ("widgets", "Показать виджеты"),
    ("gather_widgets", "Собрать виджеты"),
    (None, None),
    ("quit", "Выход"),
]


class TrayHost:
    """The desktop side of the tray: a StatusNotifierWatcher plus the calls a tray host makes."""

    def __init__(self, address: str):
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.context = GLib.MainContext.default()
        self.registrations: list[tuple[str, str]] = []  # (sender, service)
        self._node = None
        self._object_id = 0
        self._own_id = 0

    def start_watcher(self):
        self._node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self._object_id = self.bus.register_object(
            "/StatusNotifierWatcher", self._node.interfaces[0], self._on_call, self._on_get_property, None)
        self._own_id = Gio.bus_own_name_on_connection(self.bus, WATCHER, Gio.BusNameOwnerFlags.NONE, None, None)
        wait_until(lambda: self.pump() or self.name_owner(WATCHER), 5, message="watcher name")

    def _on_call(self, _conn, sender, _path, _iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            self.registrations.append((sender, params.unpack()[0]))
        invocation.return_value(None)

    def _on_get_property(self, _conn, _sender, _path, _iface, name):
        return {
            "RegisteredStatusNotifierItems": GLib.Variant("as", [s for _, s in self.registrations]),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0),
        }[name]

    def close(self):
        if self._own_id:
            Gio.bus_unown_name(self._own_id)
        if self._object_id:
            self.bus.unregister_object(self._object_id)
        self.bus.close_sync(None)

    def pump(self):
        while self.context.iteration(False):
            pass

    def wait_registration(self, count: int = 1, timeout: float = 15.0) -> str:
        wait_until(lambda: self.pump() or len(self.registrations) >= count, timeout, message="item registration")
        return self.registrations[count - 1][1]

    def name_owner(self, name: str) -> str | None:
        try:
            reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "GetNameOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(s)"),
                                       Gio.DBusCallFlags.NONE, 3000, None)
            return reply.unpack()[0]
        except GLib.Error:
            return None

    def call(self, service: str, path: str, iface: str, method: str, args=None, reply_type=None):
        reply = self.bus.call_sync(service, path, iface, method, args,
                                   GLib.VariantType(reply_type) if reply_type else None,
                                   Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack() if reply is not None else None

    # ---- the item
    def properties(self, service: str) -> dict:
        return self.call(service, ITEM_PATH, "org.freedesktop.DBus.Properties", "GetAll",
                         GLib.Variant("(s)", (ITEM_IFACE,)), "(a{sv})")[0]

    def activate(self, service: str):
        self.call(service, ITEM_PATH, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (10, 10)))

    def item_method(self, service: str, method: str, args):
        self.call(service, ITEM_PATH, ITEM_IFACE, method, args)

    # ---- its menu
    def menu_path(self, service: str) -> str:
        return self.properties(service)["Menu"]

    def layout(self, service: str) -> list[tuple[int, dict]]:
        _, (root_id, _, children) = self.call(service, self.menu_path(service), MENU_IFACE, "GetLayout",
                                              GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        assert root_id == 0
        return [(child[0], child[1]) for child in children]

    def labels(self, service: str) -> list[str | None]:
        return [props.get("label") for _, props in self.layout(service)]

    def about_to_show(self, service: str):
        self.call(service, self.menu_path(service), MENU_IFACE, "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")

    def menu_event(self, service: str, item_id: int, name: str):
        self.call(service, self.menu_path(service), MENU_IFACE, "Event",
                  GLib.Variant("(isvu)", (item_id, name, GLib.Variant("i", 0), int(time.time()))))

    def choose(self, service: str, label: str):
        """Chooses the menu item that currently reads `label`."""
        item_id = next(i for i, props in self.layout(service) if props.get("label") == label)
        self.menu_event(service, item_id, "clicked")


@pytest.fixture
def tray_host(app_env):
    host = TrayHost(app_env.bus.address)
    host.start_watcher()
    yield host
    host.close()


# Records every event the host delivers to the document, and makes sure it listens to
# "tray-command" even before its own view has subscribed.
RECORD_EVENTS = """
if (!window.__trayLog) {
  window.__trayLog = [];
  const shell = window.__listorikShell;
  const dispatch = shell.dispatch;
  shell.dispatch = (event, payload) => { window.__trayLog.push([event, payload]); return dispatch(event, payload); };
}
return await window.webkit.messageHandlers.shell.postMessage(
  JSON.stringify({op: 'event.listen', event: 'tray-command'}));
"""


def open_widget(app: App, label: str):
    options = {"label": label, "url": "index.html?sticky=" + label[len("sticky-"):], "title": "Заметка",
               "width": 320, "height": 380, "minWidth": 200, "minHeight": 36, "decorations": False,
               "transparent": True, "alwaysOnTop": True, "skipTaskbar": True, "resizable": True,
               "maximizable": False, "shadow": False}
    assert app.request("main", "window.create", **options) == {"ok": None}
    wait_until(lambda: app.window(label), message="widget window")


def record_events(app: App, label: str = "main"):
    assert json.loads(app.eval(label, RECORD_EVENTS)) == {"ok": None}


def tray_commands(app: App, label: str = "main") -> list:
    return [p for e, p in app.eval(label, "return window.__trayLog") if e == "tray-command"]


def panel_visible(app: App) -> bool:
    return app.window("main")["visible"]


def widget_labels(app: App) -> list[str]:
    return [w["label"] for w in app.windows() if w["label"].startswith("sticky-")]


def start_with_tray(start_app, tray_host) -> tuple[App, str]:
    app = start_app()
    service = tray_host.wait_registration()
    return app, service


# ---- the item and its registration ------------------------------------------------------------

def test_item_registers_with_its_properties_and_creation_menu(start_app, tray_host):
    app, service = start_with_tray(start_app, tray_host)
    pid = app.client.call("pid")["ok"]
    assert service == f"org.kde.StatusNotifierItem-{pid}-1"
    # Registered by the application's own connection, which owns the item's name.
    assert tray_host.registrations[0][0] == tray_host.name_owner(service)

    props = tray_host.properties(service)
    assert props["Id"] == "main-tray"
    assert props["Category"] == "ApplicationStatus"
    assert props["Title"] == "Листорик"
    assert props["Status"] == "Active"
    assert props["ToolTip"] == ("", [], "Листорик", "")
    assert props["ItemIsMenu"] is False
    assert props["Menu"].startswith("/")

    # A themed icon by name (the installed hicolor icons), and the same artwork as ARGB32
    # pixmaps (network byte order: alpha first) at five sizes for hosts that read no theme. The
    # artwork is a blue rounded square, so its corners are transparent and most opaque pixels
    # are blue.
    assert props["IconName"] == "ru.listorik.app"
    pixmaps = props["IconPixmap"]
    assert [(w, h, len(p)) for w, h, p in pixmaps] == [(n, n, n * n * 4) for n in (16, 22, 24, 32, 48)]
    for size, _, pixels in pixmaps:
        argb = [pixels[i:i + 4] for i in range(0, len(pixels), 4)]
        assert argb[0][0] == 0, size
        blue = [p for p in argb if p[0] == 255 and p[3] > p[1] + 60 and p[3] > p[2]]
        assert len(blue) > size * size // 5, size

    menu = tray_host.layout(service)
    assert len(menu) == 7
    for (_, props), (_, label) in zip(menu, CREATION_MENU):
        if label is None:
            assert props.get("type") == "separator"
        else:
            assert props.get("label") == label
            assert props.get("enabled", True) and props.get("visible", True)
            assert "toggle-type" not in props and "icon-name" not in props and "shortcut" not in props

    # Right click, middle click and scrolling change nothing.
    tray_host.item_method(service, "ContextMenu", GLib.Variant("(ii)", (1, 1)))
    tray_host.item_method(service, "SecondaryActivate", GLib.Variant("(ii)", (1, 1)))
    tray_host.item_method(service, "Scroll", GLib.Variant("(is)", (3, "vertical")))
    time.sleep(0.3)
    assert panel_visible(app)
    assert [w["label"] for w in app.windows()] == ["main"]


def test_item_registers_when_a_watcher_appears_later(app_env, start_app):
    # No tray host at start is no error: the application runs, and registers once one appears.
    app = start_app()
    wait_until(lambda: panel_visible(app), message="visible panel")
    host = TrayHost(app_env.bus.address)
    try:
        host.start_watcher()
        service = host.wait_registration()
        assert host.labels(service)[0] == "Новая заметка"
    finally:
        host.close()
    # A watcher that restarts gets the item again.
    again = TrayHost(app_env.bus.address)
    try:
        again.start_watcher()
        assert again.wait_registration() == service
    finally:
        again.close()


def test_without_a_tray_the_panel_shows_and_offers_quit(app_env, start_app):
    # Start mode "widgets" and no tray host on the desktop (stock GNOME): after a short wait the
    # panel is shown, and its sidebar offers "Выход" while no tray shows the item.
    app_env.write_settings('{"startMode": "widgets", "collapseAfterCopy": false, "theme": "auto"}')
    app = start_app()
    # The documents hear at once that nothing shows the item (the panel has its "Выход" from
    # the start), while the program itself still waits for a tray host before it shows the
    # panel of "widgets" mode.
    early = app.request("main", "app.tray_shown")
    if not panel_visible(app):
        assert early == {"ok": False}
    wait_until(lambda: panel_visible(app), 20, message="panel shown without a tray")
    assert app.request("main", "app.tray_shown") == {"ok": False}
    quit_button = "return [...document.querySelectorAll('.sidebar-foot button')].map(b => b.textContent.trim())"
    wait_until(lambda: "Выход" in app.eval("main", quit_button), message="Выход in the panel")

    # A tray host appears: the item registers and the panel's "Выход" goes away.
    host = TrayHost(app_env.bus.address)
    try:
        host.start_watcher()
        host.wait_registration()
        wait_until(lambda: "Выход" not in app.eval("main", quit_button), message="Выход gone with a tray")
        assert app.request("main", "app.tray_shown") == {"ok": True}
        app.close_request("main")
        wait_until(lambda: not panel_visible(app), message="panel hidden")
    finally:
        host.close()
    # The tray host leaves: the hidden panel comes back, with its "Выход".
    wait_until(lambda: panel_visible(app), 20, message="panel shown when the tray left")
    wait_until(lambda: "Выход" in app.eval("main", quit_button), message="Выход back")

    # Closing the panel still only hides it; "Выход" ends the program with status 0.
    app.close_request("main")
    wait_until(lambda: not panel_visible(app), message="panel hidden again")
    assert app.running()
    app.request("main", "window.show")
    assert app.eval("main", "const b = [...document.querySelectorAll('.sidebar-foot button')]"
                            ".find(b => b.textContent.trim() === 'Выход'); b.click(); return true;") is True
    assert app.proc.wait(15) == 0


def test_without_a_session_bus_the_start_ends_with_an_error(app_env):
    env = {**app_env.env, "DBUS_SESSION_BUS_ADDRESS": f"unix:path={app_env.root}/no-bus",
           "LISTORIK_AUTOMATION_SOCKET": ""}
    run = subprocess.run([str(PLAIN_BINARY)], env=env, timeout=60, capture_output=True, cwd=app_env.home)
    assert run.returncode != 0
    assert "running the application failed" in run.stderr.decode(errors="replace")
    assert "session bus" in run.stderr.decode(errors="replace")


# ---- clicks on the icon -------------------------------------------------------------------------

def test_left_click_toggles_the_panel_in_window_mode(start_app, tray_host):
    app, service = start_with_tray(start_app, tray_host)
    wait_until(lambda: panel_visible(app), message="visible panel")

    tray_host.activate(service)
    assert panel_visible(app) is False
    # The toggle refreshed the labels; the next menu shows them.
    assert tray_host.labels(service)[2] == "Открыть панель"

    tray_host.activate(service)
    assert panel_visible(app) is True
    # (Focus is not checked here: under a bare X server without a window manager nothing takes
    # the focus; the order show → unminimize → focus is covered by the unit tests.)
    assert tray_host.labels(service)[2] == "Свернуть панель"


def test_menu_opening_refreshes_both_labels(start_app, tray_host):
    app, service = start_with_tray(start_app, tray_host)
    wait_until(lambda: panel_visible(app), message="visible panel")

    # Hidden by its close button: no refresh yet, the menu still reads "Свернуть панель".
    app.close_request("main")
    wait_until(lambda: not panel_visible(app), message="hidden panel")
    assert tray_host.labels(service)[2] == "Свернуть панель"
    tray_host.about_to_show(service)
    assert tray_host.labels(service)[2:4] == ["Открыть панель", "Показать виджеты"]

    # A widget window (here one labelled exactly "sticky-") turns item 4 at the next opening.
    open_widget(app, "sticky-")
    assert tray_host.labels(service)[3] == "Показать виджеты"
    app.request("main", "window.show")
    # The host's "opened" event is the other way a menu announces itself.
    tray_host.menu_event(service, 0, "opened")
    assert tray_host.labels(service)[2:4] == ["Свернуть панель", "Скрыть виджеты"]


def test_left_click_in_widgets_mode_sends_widgets_toggle(app_env, start_app, tray_host):
    app_env.write_settings('{"startMode": "widgets", "collapseAfterCopy": false, "theme": "auto"}')
    app, service = start_with_tray(start_app, tray_host)
    record_events(app)
    assert panel_visible(app) is False

    tray_host.activate(service)
    wait_until(lambda: tray_commands(app) == ["widgets-toggle"], message="widgets-toggle")
    assert panel_visible(app) is False
    # No label refresh after sending: still the creation label.
    assert tray_host.labels(service)[2] == "Свернуть панель"

    app.request("main", "window.show")
    tray_host.activate(service)
    wait_until(lambda: tray_commands(app) == ["widgets-toggle"] * 2, message="second widgets-toggle")
    assert panel_visible(app) is True

    # The start mode is read at every click: switched back to "window", the click hides the panel.
    app_env.write_settings('{"startMode": "window", "collapseAfterCopy": false, "theme": "auto"}')
    tray_host.activate(service)
    assert panel_visible(app) is False
    assert tray_commands(app) == ["widgets-toggle"] * 2


def test_unreadable_settings_at_a_click_count_as_window_mode(app_env, start_app, tray_host):
    app, service = start_with_tray(start_app, tray_host)
    wait_until(lambda: panel_visible(app), message="visible panel")
    app_env.write_settings(b'{"startMode": "widgets"')
    tray_host.activate(service)
    assert panel_visible(app) is False


# ---- menu items -----------------------------------------------------------------------------------

def test_new_note_and_widgets_items_reach_the_panel_document(app_env, start_app, tray_host):
    app_env.write_settings('{"startMode": "widgets", "collapseAfterCopy": false, "theme": "auto"}')
    app, service = start_with_tray(start_app, tray_host)
    record_events(app)

    tray_host.choose(service, "Новая заметка")
    wait_until(lambda: tray_commands(app) == ["new-note"], message="new-note")
    # The panel's view makes the note and opens it as a widget; the panel itself stays hidden.
    [widget] = wait_until(lambda: widget_labels(app), message="widget of the new note")
    app.wait_loaded(widget)
    assert panel_visible(app) is False
    assert tray_host.labels(service)[2:4] == ["Свернуть панель", "Показать виджеты"]

    tray_host.choose(service, "Показать виджеты")
    wait_until(lambda: tray_commands(app) == ["new-note", "widgets-toggle"], message="widgets-toggle")
    # The label is not refreshed by the choice itself, only when the menu next opens.
    assert tray_host.labels(service)[3] == "Показать виджеты"
    assert panel_visible(app) is False

    # The library hands a chosen item over on its next main-loop turn, so these wait.
    tray_host.choose(service, "Свернуть панель")  # the creation label, though the panel is hidden
    wait_until(lambda: panel_visible(app), message="panel shown from the menu")
    tray_host.choose(service, "Свернуть панель")
    wait_until(lambda: not panel_visible(app), message="panel hidden from the menu")
    wait_until(lambda: tray_host.labels(service)[2] == "Открыть панель", message="label after hiding")
    tray_host.choose(service, "Открыть панель")
    wait_until(lambda: panel_visible(app), message="panel shown again")
    wait_until(lambda: tray_host.labels(service)[2] == "Свернуть панель", message="label after showing")
    assert tray_commands(app) == ["new-note", "widgets-toggle"]


def test_quit_ends_the_process_with_status_zero(start_app, tray_host):
    app, service = start_with_tray(start_app, tray_host)
    open_widget(app, "sticky-q")

    tray_host.choose(service, "Выход")
    assert app.proc.wait(15) == 0
    # The item left the bus with the process.
    wait_until(lambda: tray_host.name_owner(service) is None, 5, message="item gone from the bus")


READ_NOTES = """
const db = await new Promise((resolve, reject) => {
  const r = indexedDB.open('pelmar', 1);
  r.onsuccess = () => resolve(r.result);
  r.onerror = () => reject(r.error);
});
try {
  return await new Promise((resolve, reject) => {
    const r = db.transaction('notes').objectStore('notes').getAll();
    r.onsuccess = () => resolve(r.result.map((n) => n.body));
    r.onerror = () => reject(r.error);
  });
} finally {
  db.close();
}
"""

TYPE_IN_EDITOR = """
const editor = document.querySelector('textarea');
if (!editor) return false;
editor.focus();
editor.value = %s;
editor.dispatchEvent(new Event('input', {bubbles: true}));
return true;
"""


def test_quit_keeps_a_note_typed_just_before(start_app, tray_host):
    app, service = start_with_tray(start_app, tray_host)
    wait_until(lambda: panel_visible(app), message="visible panel")
    app.eval("main", "document.querySelector('button[title^=\"Новая заметка\"]').click(); return null;")
    wait_until(lambda: app.eval("main", "return !!document.querySelector('textarea')"), message="editor")
    text = "# Покупки\nхлеб"
    # Typed and then "Выход" at once, well inside the 400 ms save delay.
    assert app.eval("main", TYPE_IN_EDITOR % json.dumps(text)) is True
    tray_host.choose(service, "Выход")
    assert app.proc.wait(15) == 0

    again = start_app()
    assert text in again.eval("main", READ_NOTES)

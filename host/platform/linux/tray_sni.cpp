// StatusNotifierItem over GDBus plus a dbusmenu-glib menu: property answers, the click
// methods, the item's bus name and its registration with the StatusNotifierWatcher.
#include "platform/linux/tray_sni.hpp"

#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>  // DBUSMENU_CLIENT_TYPES_SEPARATOR
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <map>

namespace listorik::platform {
namespace {

// Exports one tray icon and its menu on the session bus and keeps them registered with whatever
// tray watcher is running. `create` connects, builds the menu, exports the item, claims a bus name
// and then watches for the watcher, whose appearance triggers the registration. Property reads are
// answered from the stored config, while clicks, menu openings and watcher changes go out through
// the caller's handlers. The GLib callbacks share one heap-allocated `Impl` by raw pointer, so its
// address must not change while they are connected.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Serves as both the bus name and the interface name in the registration call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GDBus dispatches by this description, so each property named here needs a branch in `property`
// that returns a value of the declared type. A property added in only one of the two places does
// not work.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name='org.kde.StatusNotifierItem'>
    <property name='Category' type='s' access='read'/>
    <property name='Id' type='s' access='read'/>
    <property name='Title' type='s' access='read'/>
    <property name='Status' type='s' access='read'/>
    <property name='WindowId' type='i' access='read'/>
    <property name='IconThemePath' type='s' access='read'/>
    <property name='IconName' type='s' access='read'/>
    <property name='IconPixmap' type='a(iiay)' access='read'/>
    <property name='OverlayIconName' type='s' access='read'/>
    <property name='OverlayIconPixmap' type='a(iiay)' access='read'/>
    <property name='AttentionIconName' type='s' access='read'/>
    <property name='AttentionIconPixmap' type='a(iiay)' access='read'/>
    <property name='AttentionMovieName' type='s' access='read'/>
    <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>
    <property name='ItemIsMenu' type='b' access='read'/>
    <property name='Menu' type='o' access='read'/>
    <method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
    <method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
    <method name='SecondaryActivate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
    <method name='Scroll'><arg name='delta' type='i' direction='in'/><arg name='orientation' type='s' direction='in'/></method>
    <signal name='NewTitle'/>
    <signal name='NewIcon'/>
    <signal name='NewAttentionIcon'/>
    <signal name='NewOverlayIcon'/>
    <signal name='NewToolTip'/>
    <signal name='NewStatus'><arg name='status' type='s'/></signal>
  </interface>
</node>)XML";

// A null child list is allowed because the element type is given and the count is 0. The result is
// a floating reference that the enclosing variant or the D-Bus reply takes over.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

struct StatusNotifierItem::Impl {
  StatusNotifierConfig config;
  StatusNotifierHandlers handlers;
  std::string bus_name;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint object_id = 0;
  guint own_id = 0;
  guint watch_id = 0;
  DbusmenuServer* menu_server = nullptr;
  DbusmenuMenuitem* root = nullptr;
  // Borrowed pointers: the root's child list holds the reference to each item. Separators are not
  // entered, and with a repeated identifier the first item keeps the entry.
  std::map<std::string, DbusmenuMenuitem*, std::less<>> items;  // by item identifier

  // Each handle is checked because `create` can fail halfway and drop a partly filled object. The
  // watch, the name and the exported object go first, as they call back into this object or still
  // need the connection; the connection's reference is given up last.
  ~Impl() {
    if (watch_id) g_bus_unwatch_name(watch_id);
    if (own_id) g_bus_unown_name(own_id);
    if (object_id) g_dbus_connection_unregister_object(connection, object_id);
    if (menu_server) g_object_unref(menu_server);
    if (root) g_object_unref(root);
    if (node) g_dbus_node_info_unref(node);
    if (connection) g_object_unref(connection);
  }

  // Packs each icon as width, height and raw bytes, in the order of the config. A 16 by 16 icon
  // carries 16 * 16 * 4 = 1024 bytes. With no icons the result is a valid empty array, since the
  // builder was given the full type.
  GVariant* icon_pixmaps() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& icon : config.icons) {
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.argb.data(), icon.argb.size(), 1);
      // The `@` inserts the byte array as a ready-made variant, and the builder takes over its
      // floating reference, so nothing is released here.
      g_variant_builder_add(&b, "(ii@ay)", icon.width, icon.height, bytes);
    }
    return g_variant_builder_end(&b);
  }

  // Builds a fresh value on each read, so there is no cache to keep in step with the config. Null
  // means the name is unknown, which `on_get_property` turns into a D-Bus error.
  GVariant* property(const char* name) const {
    const std::string_view n = name;
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(config.id.c_str());
    if (n == "Title") return g_variant_new_string(config.title.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconPixmap") return icon_pixmaps();
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return empty_pixmaps();
    if (n == "IconName") return g_variant_new_string(config.icon_name.c_str());
    if (n == "IconThemePath" || n == "OverlayIconName" ||
        n == "AttentionIconName" || n == "AttentionMovieName")
      return g_variant_new_string("");
    if (n == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), config.title.c_str(), "");
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    // Must name the path the menu server is created with, because this is how a tray host finds
    // the menu.
    if (n == "Menu") return g_variant_new_object_path(kMenuPath);
    return nullptr;
  }

  // Runs each time a watcher gains its bus name, so a restarted tray host learns of the item
  // again. The call is asynchronous, with the default timeout (-1), and `watcher(true)` is
  // reported only once a reply arrives. After a failure no handler is called, so the caller keeps
  // the state it had.
  void register_with_watcher() {
    g_dbus_connection_call(
        connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          GError* error = nullptr;
          // Exactly one of reply and error is set, which is why the failure branch can read
          // `error->message` without a check.
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
          if (reply) {
            g_variant_unref(reply);
            auto* self = static_cast<Impl*>(data);
            if (self->handlers.watcher) self->handlers.watcher(true);
          } else {
            // The icon stays exported; a watcher that appears later gets another request.
            g_warning("tray: registering with the StatusNotifierWatcher failed: %s",
                      error->message);
            g_error_free(error);
          }
        },
        this);
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                        gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Answer first: the handler may show windows or run for a while, and the tray host must
    // not wait on it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    const std::string_view m = method;
    if (m == "Activate") {
      if (self->handlers.activate) self->handlers.activate();
    }
    // ContextMenu: the tray host shows the exported menu itself (ItemIsMenu is false and
    // Menu is set), so there is nothing to draw here. SecondaryActivate and Scroll do nothing.
  }

  // GDBus expects an error to be set whenever null is returned, so the two always go together
  // here.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* name, GError** error, gpointer data) {
    GVariant* v = static_cast<Impl*>(data)->property(name);
    if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return v;
  }

  // Creates the items in config order and exports the tree only when it is complete. On an early
  // failure the pieces made so far stay in the members and are released by the destructor.
  Status build_menu() {
    root = dbusmenu_menuitem_new();
    if (!root) return fail("tray: could not create the menu");
    g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW,
                     G_CALLBACK(+[](DbusmenuMenuitem*, gpointer data) -> gboolean {
                       static_cast<Impl*>(data)->menu_opening();
                       return FALSE;
                     }),
                     this);
    g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_EVENT,
                     G_CALLBACK(+[](DbusmenuMenuitem*, const gchar* name, GVariant*, guint,
                                    gpointer data) -> gboolean {
                       if (std::string_view(name) == DBUSMENU_MENUITEM_EVENT_OPENED)
                         static_cast<Impl*>(data)->menu_opening();
                       // FALSE marks the event as not handled, so the library's own processing
                       // still follows.
                       return FALSE;
                     }),
                     this);
    for (const auto& entry : config.menu) {
      DbusmenuMenuitem* mi = dbusmenu_menuitem_new();
      if (!mi) return fail("tray: could not create a menu item");
      bool ok;
      if (entry.separator) {
        ok = dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_TYPE,
                                            DBUSMENU_CLIENT_TYPES_SEPARATOR);
      } else {
        ok = dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
        items.emplace(entry.id, mi);
        // The identifier string lives in `config.menu`, which outlives the menu.
        g_signal_connect(mi, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(+[](DbusmenuMenuitem* item, guint, gpointer data) {
                           auto* self = static_cast<Impl*>(data);
                           // The signal passes only the item, so its identifier is found by
                           // comparing pointers: a click on the item stored under "panel" calls
                           // the handler with "panel".
                           for (const auto& [id, m] : self->items)
                             if (m == item && self->handlers.menu_item) {
                               const std::string chosen = id;  // the handler may refresh labels
                               self->handlers.menu_item(chosen);
                               // Ends the walk at once, so the map is not touched again after a
                               // handler that may have run for a while.
                               return;
                             }
                         }),
                         this);
      }
      // If setting the property failed, the item is not appended.
      ok = ok && dbusmenu_menuitem_child_append(root, mi);
      // Released before the result is checked, so a failed item does not leak.
      g_object_unref(mi);  // the root holds it
      if (!ok) return fail("tray: could not build the menu");
    }
    menu_server = dbusmenu_server_new(kMenuPath);
    if (!menu_server) return fail("tray: could not export the menu");
    dbusmenu_server_set_root(menu_server, root);
    return success();
  }

  // A tray host sends both AboutToShow and the "opened" event before it shows the menu;
  // refreshing twice is harmless (the labels are idempotent).
  void menu_opening() {
    if (handlers.menu_opening) handlers.menu_opening();
  }
};

// Moving the `unique_ptr` leaves the `Impl` at the same address, so the callbacks registered with
// it stay valid.
StatusNotifierItem::StatusNotifierItem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StatusNotifierItem::~StatusNotifierItem() = default;

const std::string& StatusNotifierItem::bus_name() const { return impl_->bus_name; }

// Returns false for an identifier with no labelled item, separators included. The label is copied
// into a string first because a `string_view` need not end in a null byte, which the C call
// requires.
bool StatusNotifierItem::set_label(std::string_view item_id, std::string_view label) {
  auto it = impl_->items.find(item_id);
  if (it == impl_->items.end()) return false;
  const std::string text(label);
  // dbusmenu answers FALSE when the value did not change; the label is still right then.
  dbusmenu_menuitem_property_set(it->second, DBUSMENU_MENUITEM_PROP_LABEL, text.c_str());
  // Success is judged by reading the label back, so setting "A" over "A" counts as success
  // although the setter reports no change.
  const gchar* now = dbusmenu_menuitem_property_get(it->second, DBUSMENU_MENUITEM_PROP_LABEL);
  return now && text == now;
}

// The order matters: the menu exists before the item that points to it, and the name is chosen and
// requested before the watch that will register it. Each failure returns an error text and lets
// `Impl` release what was already acquired.
Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(
    StatusNotifierConfig config, StatusNotifierHandlers handlers) {
  auto impl = std::make_unique<Impl>();
  impl->config = std::move(config);
  impl->handlers = std::move(handlers);

  GError* error = nullptr;
  // Blocks until the connection is there or has failed. The connection is shared within the
  // process, and `Impl` owns just one reference to it.
  impl->connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!impl->connection) {
    std::string text = std::string("tray: the session bus is unreachable: ") + error->message;
    g_error_free(error);
    return fail(std::move(text));
  }

  if (Status menu = impl->build_menu(); !menu) return fail(menu.error());

  impl->node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!impl->node) {
    std::string text = std::string("tray: ") + error->message;
    g_error_free(error);
    return fail(std::move(text));
  }
  // The setter slot is null because every property in the description is read-only.
  static const GDBusInterfaceVTable vtable = {
      &Impl::on_method, &Impl::on_get_property, nullptr, {}};
  // An id of 0 means failure. No free function is passed for the user data, since the `unique_ptr`
  // owns it.
  impl->object_id = g_dbus_connection_register_object(
      impl->connection, kItemPath, g_dbus_node_info_lookup_interface(impl->node, kItemInterface),
      &vtable, impl.get(), nullptr, &error);
  if (!impl->object_id) {
    std::string text =
        std::string("tray: exporting the status notifier item failed: ") + error->message;
    g_error_free(error);
    return fail(std::move(text));
  }

  // For process 4242 this gives "org.kde.StatusNotifierItem-4242-1". It is stored in the member
  // because `register_with_watcher` sends it later.
  impl->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  impl->own_id = g_bus_own_name_on_connection(
      impl->connection, impl->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
      [](GDBusConnection*, const gchar* name, gpointer) {
        // The item stays reachable by its unique name, which is what it registers under too
        // if this ever happens; nothing to undo.
        g_warning("tray: lost or could not own the bus name %s", name);
      },
      nullptr, nullptr);

  // Reports a watcher that is already running as well as later arrivals, so no separate first
  // registration is needed.
  impl->watch_id = g_bus_watch_name_on_connection(
      impl->connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        static_cast<Impl*>(data)->register_with_watcher();
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        // Also called once at the start when there is no watcher yet; the caller's own wait
        // decides what that means.
        auto* self = static_cast<Impl*>(data);
        // Passed on unfiltered: a watcher that disappears later and one that was absent from the
        // start look the same to the handler.
        if (self->handlers.watcher) self->handlers.watcher(false);
      },
      impl.get(), nullptr);

  return std::unique_ptr<StatusNotifierItem>(new StatusNotifierItem(std::move(impl)));
}

// Moves alpha from the end of each pixel to the front: {10, 20, 30, 255} becomes {255, 10, 20,
// 30}. Bytes after the last whole pixel are dropped, so 10 input bytes give 8.
std::vector<std::uint8_t> rgba_to_argb32_network(std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> out(rgba.size() / 4 * 4);
  // Testing `i + 3` against the size, rather than subtracting from it, keeps inputs shorter than
  // one pixel from wrapping around.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out[i] = rgba[i + 3];
    out[i + 1] = rgba[i];
    out[i + 2] = rgba[i + 1];
    out[i + 3] = rgba[i + 2];
  }
  return out;
}

}  // namespace listorik::platform

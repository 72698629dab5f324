// create_tray on Linux: the tray rules wired to a StatusNotifierItem and its dbusmenu.
#include "core/tray.hpp"

#include <glib.h>

#include <memory>

#include "core/application_context.hpp"
#include "core/settings.hpp"
#include "platform/linux/shell_impl.hpp"
#include "platform/linux/tray_sni.hpp"
#include "shell/tray_entry.hpp"

namespace listorik {
namespace {

// How long a tray host may take to appear after the start before the program acts as one
// without a tray (stock GNOME has none).
constexpr guint kWatcherWaitMs = 3000;

// Sizes sent as pixmaps for tray hosts that do not read the icon theme; high-density panels
// pick the larger ones.
constexpr int kTrayPixmapSizes[] = {16, 22, 24, 32, 48};

// Whether a tray host shows the item. Assumed so while the first wait runs, so that a start in
// a desktop with a tray never flashes the panel.
struct Presence {
  bool shown = true;
  bool waiting = true;
  guint timer = 0;
};

// Lives as long as the process: the icon is removed by the process leaving the bus, not by
// tearing objects down during exit.
struct Tray {
  std::unique_ptr<ShellTrayHost> host;
  std::unique_ptr<platform::StatusNotifierItem> item;
  Presence presence;

  void set_shown(bool shown) {
    presence.waiting = false;
    if (presence.timer) {
      g_source_remove(presence.timer);
      presence.timer = 0;
    }
    if (presence.shown == shown) {
      tell_documents(shown);
      return;
    }
    presence.shown = shown;
    if (auto* shell = gtk::Shell::instance()) shell->set_tray_shown(shown);
    tray_availability_changed(*host, shown);
  }

  // What the documents are told: they offer a "Выход" of their own while no tray shows the
  // item. A desktop with no watcher on the bus at the start is told so at once, so the panel
  // does not grow that button seconds after its first frame; the program itself still waits
  // for a tray host before acting as one without a tray.
  void tell_documents(bool shown) {
    auto* shell = gtk::Shell::instance();
    if (!shell || shell->tray_shown() == shown) return;
    shell->set_tray_shown(shown);
    (void)host->broadcast(kTrayAvailabilityEvent, shown ? "true" : "false");
  }
};

std::string_view item_id(TrayItem item) { return item == TrayItem::Panel ? "panel" : "widgets"; }

// Drawn while the context was built; a size it lacks is drawn here.
std::vector<std::uint8_t> icon_at(const ApplicationContext& context, int size) {
  auto it = context.icons.find(size);
  return it != context.icons.end() ? it->second : draw_icon(size);
}

}  // namespace

Status create_tray(shell::Application& app) {
  auto tray = std::make_unique<Tray>();
  tray->host = std::make_unique<ShellTrayHost>(app);
  ShellTrayHost* host = tray->host.get();

  platform::StatusNotifierConfig config;
  config.id = std::string(kTrayId);
  config.title = std::string(kTrayTooltip);
  config.icon_name = std::string(kApplicationId);
  for (int size : kTrayPixmapSizes)
    config.icons.push_back({size, size, platform::rgba_to_argb32_network(icon_at(app.context(), size))});
  config.menu = tray_menu_model();

  platform::StatusNotifierHandlers handlers;
  // A StatusNotifierItem host calls Activate when the primary button is released on the icon.
  handlers.activate = [host] {
    handle_tray_event(
        *host, {TrayEvent::Kind::Click, TrayEvent::Button::Left, TrayEvent::State::Released});
  };
  // The bus has no hover event; the host's request to show the menu is the moment the
  // pointer has reached the icon, and it comes before every menu.
  handlers.menu_opening = [host] { handle_tray_event(*host, {TrayEvent::Kind::PointerEntered}); };
  handlers.menu_item = [host](const std::string& id) { handle_menu_event(*host, id); };
  Tray* self = tray.get();
  handlers.watcher = [self](bool shown) {
    // "No watcher" at the very start is the first wait's to decide, not a loss; only the
    // documents hear it now.
    if (!shown && self->presence.waiting) {
      self->tell_documents(false);
      return;
    }
    self->set_shown(shown);
  };

  auto item = platform::StatusNotifierItem::create(std::move(config), std::move(handlers));
  if (!item) return fail(item.error());
  tray->item = std::move(*item);

  platform::StatusNotifierItem* sni = tray->item.get();
  host->register_items([sni](TrayItem which, std::string_view label) {
    return sni->set_label(item_id(which), label);
  });

  // A second start of the program brings the panel forward, as the tray's own show does.
  app.set_activate_remote_handler([host] { show_panel(*host); });

  self->presence.timer = g_timeout_add(kWatcherWaitMs, +[](gpointer data) -> gboolean {
    auto* t = static_cast<Tray*>(data);
    t->presence.timer = 0;
    if (t->presence.waiting) t->set_shown(false);
    return G_SOURCE_REMOVE;
  }, self);

  (void)tray.release();
  return success();
}

}  // namespace listorik

// create_tray on Linux: the tray rules wired to a StatusNotifierItem and its dbusmenu.
#include "core/tray.hpp"

#include <memory>

#include "core/application_context.hpp"
#include "platform/linux/tray_sni.hpp"
#include "shell/tray_entry.hpp"

namespace listorik {
namespace {

// Lives as long as the process: the icon is removed by the process leaving the bus, not by
// tearing objects down during exit.
struct Tray {
  std::unique_ptr<ShellTrayHost> host;
  std::unique_ptr<platform::StatusNotifierItem> item;
};

std::string_view item_id(TrayItem item) { return item == TrayItem::Panel ? "panel" : "widgets"; }

}  // namespace

Status create_tray(shell::Application& app) {
  auto tray = std::make_unique<Tray>();
  tray->host = std::make_unique<ShellTrayHost>(app);
  ShellTrayHost* host = tray->host.get();

  const auto& icon = app.context().default_icon;
  platform::StatusNotifierConfig config;
  config.id = std::string(kTrayId);
  config.title = std::string(kTrayTooltip);
  config.icon_width = kIconSize;
  config.icon_height = kIconSize;
  config.icon_argb = platform::rgba_to_argb32_network(icon);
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

  auto item = platform::StatusNotifierItem::create(std::move(config), std::move(handlers));
  if (!item) return fail(item.error());
  tray->item = std::move(*item);

  platform::StatusNotifierItem* sni = tray->item.get();
  host->register_items([sni](TrayItem which, std::string_view label) {
    return sni->set_label(item_id(which), label);
  });

  // A second start of the program brings the panel forward, as the tray's own show does.
  app.set_activate_remote_handler([host] { show_panel(*host); });

  (void)tray.release();
  return success();
}

}  // namespace listorik

// The tray icon on Linux: a StatusNotifierItem on the session bus, its menu exported with
// libdbusmenu-glib. Knows nothing of the tray rules; it turns bus calls into three callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/tray.hpp"

namespace listorik::platform {

struct StatusNotifierPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;  // ARGB32, network byte order, rows top to bottom
};

struct StatusNotifierConfig {
  std::string id;         // "main-tray"
  std::string title;      // also the tooltip's title
  std::string icon_name;  // a themed icon, for hosts that read the icon theme
  std::vector<StatusNotifierPixmap> icons;  // the same icon in several sizes, for the others
  std::vector<TrayMenuEntry> menu;          // top to bottom
};

struct StatusNotifierHandlers {
  std::function<void()> activate;      // primary (left) click, on release
  std::function<void()> menu_opening;  // the tray host is about to show the menu
  std::function<void(const std::string& item_id)> menu_item;  // a menu item was chosen
  // A StatusNotifierWatcher has accepted the item (true), or the watcher left the bus (false).
  std::function<void(bool shown)> watcher;
};

class StatusNotifierItem {
 public:
  // Connects to the session bus, exports the item and its menu, owns the item's bus name and
  // registers with a StatusNotifierWatcher whenever one is (or later becomes) present. Only an
  // unreachable session bus is an error: without a watcher the item simply waits for one.
  static Result<std::unique_ptr<StatusNotifierItem>> create(StatusNotifierConfig config,
                                                            StatusNotifierHandlers handlers);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Rewrites the label of the menu item with this identifier; false for an unknown item.
  bool set_label(std::string_view item_id, std::string_view label);

  // The well-known bus name the item owns ("org.kde.StatusNotifierItem-<pid>-1").
  const std::string& bus_name() const;

 private:
  struct Impl;
  explicit StatusNotifierItem(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// 32-bit RGBA pixels (R, G, B, A bytes) to the ARGB32 network-byte-order form of IconPixmap.
std::vector<std::uint8_t> rgba_to_argb32_network(std::span<const std::uint8_t> rgba);

}  // namespace listorik::platform

// The read-only record built once at start: configuration, embedded assets, default icon,
// package information and the permission list.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <string>
#include <vector>

#include "core/assets.hpp"
#include "core/permissions.hpp"
#include "shell/types.hpp"

namespace listorik {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool centered = true;
  bool visible = false;
  bool decorations = true;
  bool resizable = true;
};

struct PackageInfo {
  std::string name;
  std::string version;
};

inline constexpr int kIconSize = 32;
// 32 × 32 pixels, RGBA, rows top to bottom (4,096 bytes).
using IconPixels = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

struct ApplicationContext {
  WindowConfig panel_window;
  AssetTable assets;
  IconPixels default_icon{};
  PackageInfo package;
  std::string app_id;
  const PermissionList* permissions = nullptr;  // the one list of every window
  // The artwork at the sizes window managers and tray hosts ask for (size → draw_icon(size)),
  // drawn once while the context is built, off the thread that starts the toolkit.
  std::map<int, std::vector<std::uint8_t>> icons;
};

IconPixels draw_default_icon();
// The same artwork at any size (size × size RGBA, straight alpha), for tray hosts and window
// managers that want sharp icons at their own sizes.
std::vector<std::uint8_t> draw_icon(int size);
// The sizes drawn into ApplicationContext::icons.
inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128};
// `assets` is the table compiled into the executable (embedded_assets()).
ApplicationContext build_application_context(AssetTable assets);

}  // namespace listorik

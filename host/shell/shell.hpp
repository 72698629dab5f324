// The window shell as the rest of the host sees it: windows, events, exit and the operating
// system services behind the host commands. Backends live in host/platform/<os>/; nothing
// here may include a GUI toolkit or OS header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "shell/files.hpp"
#include "shell/types.hpp"

namespace listorik {
struct ApplicationContext;
}

namespace listorik::shell {

using json = nlohmann::ordered_json;

// One top-level window with its web view. Handles stay valid after the window is gone;
// every operation on a gone window answers an error.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  virtual bool alive() const = 0;

  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Status show() = 0;        // map the window; no focus request
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status minimize() = 0;
  virtual Status set_focus() = 0;   // raise and give keyboard focus
  // Lets the document flush what it still holds (bounded), then destroys the window; a window
  // whose document answers that a change could not be stored stays open and comes forward.
  virtual Status close() = 0;

  virtual Result<double> scale_factor() = 0;
  virtual Result<Position> outer_position() = 0;  // physical px
  virtual Result<Size> inner_size() = 0;          // physical px
  virtual Result<Rect> frame_rect() = 0;          // physical px, the window's frame extents
  virtual Status set_size(double width, double height) = 0;  // logical px, inner size
  virtual Status set_position(double x, double y) = 0;       // logical px, outer position
  virtual Status set_always_on_top(bool value) = 0;
  virtual Status start_dragging() = 0;
  virtual Result<std::string> theme() = 0;                   // "dark" | "light"
  virtual Result<std::optional<MonitorInfo>> current_monitor() = 0;
  virtual Status set_shape(const Region& region) = 0;        // physical px, window coords
  // The origin of the document shown in the window ("app://localhost"), empty if none.
  virtual std::string document_origin() = 0;
};

// An image re-encoded in memory.
struct EncodedImage {
  std::string media_type;  // "image/png" or "image/jpeg"
  std::vector<std::uint8_t> bytes;
};

// Operating-system facilities used by the host commands.
class Services {
 public:
  virtual ~Services() = default;

  // The per-user configuration folder (the roaming application-data folder), if known.
  virtual std::optional<std::filesystem::path> user_config_dir() = 0;
  // The file operations the settings file is read and written with.
  virtual Files& files() = 0;
  // The desktop wallpaper's file path; "" when the desktop has no picture; an error text
  // when the query itself failed.
  virtual Result<std::string> wallpaper_path() = 0;
  // The picture at `path` as the widgets' glass shows it: cropped to cover the largest
  // monitor, at an eighth of its size, blurred (see core/glass_image.hpp) and encoded again;
  // nullopt when it cannot be decoded.
  virtual std::optional<EncodedImage> glass_image(const std::string& path) = 0;

  virtual Status enable_autostart() = 0;
  virtual Status disable_autostart() = 0;
  virtual Result<bool> autostart_enabled() = 0;
};

using ListenerId = std::uint64_t;

// The running application. Everything here is called on the main thread only.
class Application {
 public:
  virtual ~Application() = default;

  virtual const ApplicationContext& context() const = 0;
  virtual Services& services() = 0;

  // The window whose label is exactly `label`, or nullptr.
  virtual std::shared_ptr<Window> find_window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual Status create_window(const WindowOptions& options) = 0;

  // Broadcast to every document listening to `event` and to host-side listeners.
  virtual Status emit(std::string_view event, const json& payload) = 0;
  // To the document of the window labelled `target` only (if it listens).
  virtual Status emit_to(std::string_view target, std::string_view event, const json& payload) = 0;
  virtual ListenerId listen(std::string event, std::function<void(const json&)> handler) = 0;
  virtual void unlisten(ListenerId id) = 0;

  // Lets every document flush (bounded), closes all windows and ends the event loop; the
  // process then exits with `status`. When a document answers that a change could not be
  // stored, nothing is closed: the exit is put off and that window brought forward.
  virtual void request_exit(int status) = 0;

  // Called on the main thread when the program is started again while this instance runs
  // (the second start itself exits at once).
  virtual void set_activate_remote_handler(std::function<void()> handler) = 0;
};

}  // namespace listorik::shell

// The setup step and the window-event rule of the application.
#include "app/assembly.hpp"

#include "core/settings.hpp"
#include "shell/tray_entry.hpp"

namespace listorik {

Status setup_application(shell::Application& app) {
  if (auto tray = create_tray(app); !tray) return tray;
  if (read_start_mode(app.services()) == "widgets") return success();
  // Only showing is asked for here (no unminimize, no focus); a failure leaves the process
  // running with the tray alone.
  if (auto panel = app.find_window("main")) (void)panel->show();
  return success();
}

bool handle_close_request(shell::Window& window) {
  if (window.label() != "main") return false;
  // Closing the panel only hides it; a failed hide still keeps the close cancelled.
  (void)window.hide();
  return true;
}

}  // namespace listorik

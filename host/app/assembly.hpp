// The application's own handlers, assembled at start and handed to the window shell: the
// setup step and the window-event rule. Platform-free.
#pragma once

#include <functional>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace listorik {

// Runs once on the main thread after the panel window exists: tray, start mode, panel.
Status setup_application(shell::Application& app);

// The window-event rule for a close request: true when the close is cancelled (the panel
// is hidden instead), false when the window closes as usual.
bool handle_close_request(shell::Window& window);

struct Assembly {
  std::function<Status(shell::Application&)> setup;
  std::function<bool(shell::Window&)> close_request;
};

// Builds the context on its own thread, assembles the application and runs it. Returns the
// process exit status.
int run_application();

}  // namespace listorik

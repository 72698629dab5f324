// The tray's entry point as the setup step calls it. The tray module defines it.
#pragma once

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace listorik {

// Creates the tray icon and its menu; an error ends the start.
Status create_tray(shell::Application& app);

}  // namespace listorik

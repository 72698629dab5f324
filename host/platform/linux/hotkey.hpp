// The global new-note shortcut: grabbed on X11 through keybinder; elsewhere it is unavailable
// and the settings dialog says so.
#pragma once

#include "shell/shell.hpp"

namespace listorik::gtk {

class Shell;

// Called once at start; grabs the stored combination and follows "settings-changed".
void install_hotkey(Shell& shell);

// {"supported": bool, "shortcut": "Ctrl+Alt+N" | "", "state": "off" | "active" | "taken" | "unsupported"}
shell::json hotkey_status();

}  // namespace listorik::gtk

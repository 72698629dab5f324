// Widgets that follow the user: on every workspace when the setting says so, gathered onto the
// pointer's monitor from the tray, and brought back onto a screen when their place is off all.
#pragma once

namespace listorik::gtk {

class Shell;

// Called once at start, after the panel window exists.
void install_desktop_rules(Shell& shell);

}  // namespace listorik::gtk

// Linked only while the tray module is absent: the application starts without a tray icon.
#include "shell/tray_entry.hpp"

namespace listorik {

Status create_tray(shell::Application&) { return success(); }

}  // namespace listorik

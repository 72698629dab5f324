// The Linux window shell's entry points as process start sees them (no toolkit headers).
#pragma once

#include "app/assembly.hpp"
#include "core/application_context.hpp"
#include "core/result.hpp"

namespace listorik::gtk {

struct Prepared {
  bool is_remote = false;  // another instance is running; it has been asked to activate
};

// Environment for WebKit, set before any other thread runs (setenv is not thread-safe).
void prepare_environment();
// Toolkit start, single-instance registration and the web process; before the context exists.
Prepared prepare();
// Creates the panel window, runs the setup step and the event loop; the exit status.
Result<int> run(ApplicationContext context, Assembly assembly);

}  // namespace listorik::gtk

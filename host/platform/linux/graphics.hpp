// What this machine's graphics can do for the web views.
#pragma once

#include "core/rendering.hpp"

namespace listorik::gtk {

/// Looks for a DRM render node, tries to open it and, when it opens, paints and reads back
/// a test frame through it with EGL; the result decides the web views' painting.
GraphicsFacts probe_graphics();

/// The decision for this run, made and logged on the first call.
const RenderingDecision& rendering_decision();

}  // namespace listorik::gtk

// Whether a window holds the X input focus. Kept apart: the Xlib headers define macros (Status,
// Bool, …) that clash with the host's own names.
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

namespace listorik::gtk {

// A grabbed key makes GTK see the focused window as inactive while the grab lasts, so the
// server is asked instead: the focus window, or one of its ancestors, is `window`'s.
bool window_has_x11_focus(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return false;
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  const ::Window own = GDK_WINDOW_XID(gdk_window);
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  for (int depth = 0; focus != 0 && focus != PointerRoot && depth < 32; ++depth) {
    if (focus == own) return true;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    focus = parent;
  }
  return false;
#else
  (void)window;
  return false;
#endif
}

}  // namespace listorik::gtk

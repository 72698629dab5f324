/* The floor of the start-up and memory benchmark: what WebKitGTK alone costs. One window of
 * the panel's size, one web view painting in software, and a one-line page served from a
 * custom URI scheme. Nothing else: no settings, no storage, no tray. The benchmark measures
 * it exactly as it measures the program (scripts/bench-start.py).
 *
 *   listorik-floor                          the one-line page
 *   listorik-floor DIR PAGE [WIDGET N]      DIR's files from app://localhost/, PAGE shown; once it
 *                                           has loaded, N windows of a widget's size showing WIDGET,
 *                                           each a view related to the first (one web process)
 *
 * The second form shows a document's look without the program: the benchmark hands it pages
 * saved from the program's own windows with their scripts taken out. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdlib.h>

static const char kPage[] =
    "<!doctype html><html lang=\"ru\"><meta charset=\"utf-8\"><title>floor</title>"
    "<body><p>Листорик: одна строка со своей схемы.</p></body></html>";

static const char* g_dir = NULL;
static const char* g_widget_page = NULL;
static int g_widgets_left = 0;

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

static const char* mime_of(const char* path) {
  static const char* const kTypes[][2] = {{".html", "text/html"}, {".css", "text/css"}, {".js", "text/javascript"},
                                          {".png", "image/png"},  {".svg", "image/svg+xml"}};
  for (size_t i = 0; i < G_N_ELEMENTS(kTypes); i++)
    if (g_str_has_suffix(path, kTypes[i][0])) return kTypes[i][1];
  return "application/octet-stream";
}

/* Files of the folder; a path that climbs out of it is not found. */
static void serve_dir(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  gchar* file = NULL;
  gchar* contents = NULL;
  gsize length = 0;
  if (path) {
    gchar* root = g_canonicalize_filename(g_dir, NULL);
    gchar* prefix = g_strconcat(root, G_DIR_SEPARATOR_S, NULL);
    file = g_canonicalize_filename(path[0] == '/' ? path + 1 : path, root);
    if (!g_str_has_prefix(file, prefix) || !g_file_get_contents(file, &contents, &length, NULL)) contents = NULL;
    g_free(prefix);
    g_free(root);
  }
  if (!contents) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
    webkit_uri_scheme_request_finish(request, stream, (gint64)length, mime_of(file));
    g_object_unref(stream);
  }
  g_free(file);
}

static gboolean make_widget(gpointer first) {
  if (g_widgets_left-- <= 0) return G_SOURCE_REMOVE;
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "settings",
                                            webkit_web_view_get_settings(WEBKIT_WEB_VIEW(first)), NULL));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor widget");
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 380);
  gtk_container_add(GTK_CONTAINER(window), view);
  gchar* uri = g_strconcat("app://localhost/", g_widget_page, NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);
  return G_SOURCE_CONTINUE;
}

static void first_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED || g_widgets_left <= 0) return;
  g_signal_handlers_disconnect_by_func(view, (gpointer)first_loaded, NULL);
  g_timeout_add(200, make_widget, view);
}

static gboolean quit_on_signal(gpointer data) {
  gtk_main_quit();
  (void)data;
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor", serve, NULL, NULL);
  gchar* start = g_strdup("floor://localhost/");
  if (argc >= 3) {
    g_dir = argv[1];
    webkit_web_context_register_uri_scheme(context, "app", serve_dir, NULL, NULL);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "app");
    g_free(start);
    start = g_strconcat("app://localhost/", argv[2], NULL);
    if (argc >= 5) {
      g_widget_page = argv[3];
      g_widgets_left = atoi(argv[4]);
    }
  }

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, NULL);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(first_loaded), NULL);
  g_unix_signal_add(SIGTERM, quit_on_signal, NULL);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), start);
  g_free(start);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

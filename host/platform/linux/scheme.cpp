// app://localhost/ — the application's own origin, served from the embedded asset table with
// a Content-Security-Policy on every response; and the navigation lock that keeps every view
// on that origin.
#include <libsoup/soup.h>

#include <cstring>
#include <string>

#include "core/assets.hpp"
#include "core/content_policy.hpp"
#include "platform/linux/shell_impl.hpp"

namespace listorik::gtk {
namespace {

constexpr char kScheme[] = "app";
constexpr char kOriginPrefix[] = "app://localhost/";

const std::string kPolicyHeader{kContentSecurityPolicy};

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* ctx = static_cast<const ApplicationContext*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
  std::optional<AssetResponse> asset;
  if (parsed && g_strcmp0(g_uri_get_host(parsed), "localhost") == 0)
    asset = resolve_asset(ctx->assets, g_uri_get_path(parsed));  // raw path: the resolver decodes it
  if (parsed) g_uri_unref(parsed);

  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new std::vector<std::uint8_t>(std::move(asset->bytes));
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                            bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kPolicyHeader.c_str());
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

bool inside_origin(const char* uri) { return uri && std::strncmp(uri, kOriginPrefix, sizeof kOriginPrefix - 1) == 0; }

}  // namespace

void register_app_scheme(WebKitWebContext* context, const ApplicationContext* app_context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure (crypto.randomUUID, Clipboard, IndexedDB) and CORS-enabled (module scripts), but
  // not "local": that would break module scripts.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context, kScheme, &serve, const_cast<ApplicationContext*>(app_context),
                                         nullptr);
}

namespace {

// Each view shows one document for its whole life: the one the shell loads into it. The first
// load the shell starts records that document's address; from then on only that address may
// load again (a reload, or the reload after a crash of the web process). Links, image maps,
// forms and history moves never navigate a view, not even within the origin.
constexpr char kDocumentKey[] = "listorik-document";
constexpr char kAwaitingKey[] = "listorik-awaiting-document";

bool allow_navigation(WebKitWebView* view, WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (!inside_origin(uri)) return false;
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  if (type != WEBKIT_NAVIGATION_TYPE_OTHER && type != WEBKIT_NAVIGATION_TYPE_RELOAD) return false;
  GObject* object = G_OBJECT(view);
  if (g_object_get_data(object, kAwaitingKey)) {
    // The shell's own load (what it asked for, in the form the web view spells it).
    if (type != WEBKIT_NAVIGATION_TYPE_OTHER) return false;
    g_object_set_data(object, kAwaitingKey, nullptr);
    g_object_set_data_full(object, kDocumentKey, g_strdup(uri), g_free);
    return true;
  }
  const char* own = static_cast<const char*>(g_object_get_data(object, kDocumentKey));
  return own && std::strcmp(own, uri) == 0;
}

}  // namespace

void expect_document_load(WebKitWebView* view) {
  g_object_set_data(G_OBJECT(view), kAwaitingKey, GINT_TO_POINTER(1));
}

bool awaiting_document_load(WebKitWebView* view) {
  return g_object_get_data(G_OBJECT(view), kAwaitingKey) != nullptr;
}

void set_document(WebKitWebView* view, const std::string& uri) {
  GObject* object = G_OBJECT(view);
  g_object_set_data(object, kAwaitingKey, nullptr);
  g_object_set_data_full(object, kDocumentKey, g_strdup(uri.c_str()), g_free);
}

void reload_document(WebKitWebView* view) {
  const char* own = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kDocumentKey));
  const char* shown = webkit_web_view_get_uri(view);
  if (!own || (shown && std::strcmp(own, shown) == 0)) {
    webkit_web_view_reload(view);
    return;
  }
  const std::string uri = own;
  expect_document_load(view);
  webkit_web_view_load_uri(view, uri.c_str());
}

void lock_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                       WebKitNavigationAction* action =
                           webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                       if (!allow_navigation(view, action)) {
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                       }
                     }
                     return FALSE;
                   }),
                   nullptr);
  // Pages never make windows of their own; windows come only from the shell's create op.
  g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
}

}  // namespace listorik::gtk

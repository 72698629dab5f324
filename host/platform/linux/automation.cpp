// Automation channel of the test build (linked only into listorik-automation): a Unix socket
// at $LISTORIK_AUTOMATION_SOCKET taking newline-delimited JSON requests:
//   {"verb":"eval","label":L,"script":S}   → {"ok": JSON result of async function body S} | {"error"}
//   {"verb":"windows"}                      → {"ok":[{label,title,visible,x,y,width,height,...}]}
//   {"verb":"close_request","label":L}      → asks the window to close, as a title-bar button does
//   {"verb":"pid"}                          → {"ok": process id}
//   {"verb":"spare"}                        → {"ok":{"made":B,"loaded":B}}: the spare widget document
//   {"verb":"choose","paths":[P,...]}       → the next file chooser answers these paths unseen
// Requests are bounded like the documents' messages (core/json_util.hpp): a line longer than
// the size limit is answered with an error and skipped up to its end without being kept, one
// nested too deep or not JSON at all gets an error answer; the channel reads on.
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <exception>

#include "core/json_util.hpp"
#include "platform/linux/files.hpp"
#include "platform/linux/shell_impl.hpp"

namespace listorik::gtk {
namespace {

// Shared by the read loop and every eval still running: the client may go away while a
// script is pending, and the script's answer must then find the record, not freed memory.
struct Connection {
  GSocketConnection* connection;
  GInputStream* input;  // owned by the connection
  GOutputStream* output;
  int refs = 1;
  bool closed = false;
  std::string line;        // the request read so far, without its newline
  bool skipping = false;   // the request passed the size limit: dropped up to its newline
  std::array<char, 64 * 1024> chunk{};

  Connection* ref() {
    ++refs;
    return this;
  }
  void unref() {
    if (--refs > 0) return;
    g_object_unref(connection);
    delete this;
  }
};

void send_line(Connection* c, const json& reply) {
  if (c->closed) return;  // nobody to answer
  std::string line = reply.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  // Replies are small except for eval results; writing synchronously keeps their order.
  g_output_stream_write_all(c->output, line.data(), line.size(), nullptr, nullptr, nullptr);
}

json error_reply(const std::string& text) { return json{{"error", text}}; }

void read_next(Connection* c);

void handle_request(Connection* c, const json& req);

void handle(Connection* c, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto parsed = parse_json_strict(line);
  if (!parsed) {
    send_line(c, error_reply(parsed.error()));
    return;
  }
  if (!parsed->is_object()) {
    send_line(c, error_reply("a request is a JSON object"));
    return;
  }
  // A member of the wrong type (a number for "verb") is answered, not fatal.
  try {
    handle_request(c, *parsed);
  } catch (const std::exception& e) {
    send_line(c, error_reply(e.what()));
  }
}

void handle_request(Connection* c, const json& req) {
  Shell* shell = Shell::instance();
  const std::string verb = req.value("verb", "");
  if (!shell) {
    send_line(c, error_reply("no shell"));
    return;
  }
  if (verb == "pid") {
    send_line(c, json{{"ok", ::getpid()}});
    return;
  }
  if (verb == "spare") {
    send_line(c, json{{"ok", json{{"made", shell->spare_made()}, {"loaded", shell->spare_loaded()}}}});
    return;
  }
  if (verb == "choose") {
    std::vector<std::string> paths;
    for (const auto& p : req.value("paths", json::array()))
      if (p.is_string()) paths.push_back(p.get<std::string>());
    preset_chooser_answer(std::move(paths));
    send_line(c, json{{"ok", nullptr}});
    return;
  }
  if (verb == "windows") {
    json list = json::array();
    for (auto& w : shell->native_windows()) {
      GtkWindow* gw = w->gtk_window();
      auto pos = w->outer_position();
      auto size = w->inner_size();
      list.push_back(json{{"label", w->label()},
                          {"title", gtk_window_get_title(gw) ? gtk_window_get_title(gw) : ""},
                          {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(gw)))},
                          {"x", pos ? pos->x : 0},
                          {"y", pos ? pos->y : 0},
                          {"width", size ? size->width : 0},
                          {"height", size ? size->height : 0},
                          {"decorated", static_cast<bool>(gtk_window_get_decorated(gw))},
                          {"skipTaskbar", static_cast<bool>(gtk_window_get_skip_taskbar_hint(gw))},
                          {"keepAbove", w->keep_above()},
                          {"uri", webkit_web_view_get_uri(w->web_view()) ? webkit_web_view_get_uri(w->web_view()) : ""}});
    }
    send_line(c, json{{"ok", list}});
    return;
  }
  const std::string label = req.value("label", "");
  // Closing windows too: a test may still read a document that is writing its last state.
  std::shared_ptr<NativeWindow> window;
  for (auto& w : shell->native_windows())
    if (w->label() == label) window = w;
  if (verb == "close_request") {
    if (!window) {
      send_line(c, error_reply("no window " + label));
      return;
    }
    gtk_window_close(window->gtk_window());
    send_line(c, json{{"ok", nullptr}});
    return;
  }
  if (verb == "eval") {
    if (!window) {
      send_line(c, error_reply("no window " + label));
      return;
    }
    const std::string script = req.value("script", "");
    webkit_web_view_call_async_javascript_function(
        window->web_view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* c = static_cast<Connection*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            send_line(c, error_reply(error ? error->message : "script failed"));
            g_clear_error(&error);
          } else {
            json out = nullptr;
            if (!jsc_value_is_undefined(value)) {
              char* text = jsc_value_to_json(value, 0);
              try {
                out = text ? json::parse(text) : json(nullptr);
              } catch (...) {
                out = nullptr;
              }
              g_free(text);
            }
            g_object_unref(value);
            send_line(c, json{{"ok", out}});
          }
          c->unref();
        },
        c->ref());
    return;
  }
  send_line(c, error_reply("unknown verb " + verb));
}

// Takes the bytes read into complete requests, each handled as its newline arrives.
void take(Connection* c, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto newline = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, newline);
    if (!c->skipping) {
      if (auto size = check_message_size(c->line.size() + piece.size()); !size) {
        // Too long: answered now, and the rest of it is dropped as it comes.
        send_line(c, error_reply(size.error()));
        c->line.clear();
        c->line.shrink_to_fit();
        c->skipping = true;
      } else {
        c->line.append(piece);
      }
    }
    if (newline == std::string_view::npos) return;
    if (!c->skipping) handle(c, c->line);
    c->line.clear();
    c->skipping = false;
    bytes.remove_prefix(newline + 1);
  }
}

void read_next(Connection* c) {
  g_input_stream_read_async(
      c->input, c->chunk.data(), c->chunk.size(), G_PRIORITY_DEFAULT, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<Connection*>(data);
        const gssize n = g_input_stream_read_finish(c->input, result, nullptr);
        if (n <= 0) {  // peer closed, or the socket failed
          c->closed = true;
          c->unref();
          return;
        }
        take(c, std::string_view(c->chunk.data(), static_cast<size_t>(n)));
        read_next(c);
      },
      c);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
  auto* c = new Connection{G_SOCKET_CONNECTION(g_object_ref(connection)), nullptr, nullptr};
  c->input = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  c->output = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  read_next(c);
  return TRUE;
}

void start(Shell&) {
  const char* path = std::getenv("LISTORIK_AUTOMATION_SOCKET");
  if (!path || !*path) return;
  ::unlink(path);
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(path);
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
    g_warning("automation socket: %s", error->message);
    g_clear_error(&error);
    g_object_unref(address);
    return;
  }
  g_object_unref(address);
  g_signal_connect(service, "incoming", G_CALLBACK(&on_incoming), nullptr);
  g_socket_service_start(service);
}

const bool registered = (Shell::add_startup_hook(&start), true);

}  // namespace
}  // namespace listorik::gtk

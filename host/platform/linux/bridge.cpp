// The document → host channel: one JSON request in, one JSON reply out. The calling window
// is the one whose content manager received the message; shell operations are checked
// against the permission list with that window's label and its document's origin.
#include <exception>

#include "core/commands.hpp"
#include "core/json_util.hpp"
#include "core/permissions.hpp"
#include "platform/linux/files.hpp"
#include "platform/linux/shell_impl.hpp"

namespace listorik::gtk {
namespace {

// Wraps a successful result in the reply envelope. A null value still yields {"ok":null}, so the
// document tells success from failure by which member is present, not by the value.
std::string reply_ok(const json& value) {
  json r = json::object();
  r["ok"] = value;
  // With the replace handler, a string holding invalid UTF-8 is written with U+FFFD in place of
  // the bad bytes; the default handler would make dump throw.
  return r.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Also called from the catch blocks of handle_message, where the text is whatever an exception
// said, so bad UTF-8 must not make this dump throw either.
std::string reply_error(const std::string& text) {
  json r = json::object();
  r["error"] = text;
  return r.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A missing member, a null and a value of another type all give the same error. Nothing is
// converted: the number 5 does not pass as "5".
Result<std::string> string_param(const json& req, const char* key) {
  auto it = req.find(key);
  if (it == req.end() || !it->is_string()) return fail(std::string("параметр ") + key + " должен быть строкой");
  return it->get<std::string>();
}

// Integers and fractions both pass, so 800 arrives as 800.0. Only the type is checked here, not
// the range.
Result<double> number_param(const json& req, const char* key) {
  auto it = req.find(key);
  if (it == req.end() || !it->is_number()) return fail(std::string("параметр ") + key + " должен быть числом");
  return it->get<double>();
}

Result<bool> bool_param(const json& req, const char* key) {
  auto it = req.find(key);
  if (it == req.end() || !it->is_boolean()) return fail(std::string("параметр ") + key + " должен быть true или false");
  return it->get<bool>();
}

// Optional members of window.create: absent or null means the default.
template <class T>
Result<std::optional<T>> optional_param(const json& req, const char* key) {
  // Three outcomes: "x" absent or null gives an empty optional, "x": 5 gives 5.0, and "x": "5"
  // gives an error rather than silently falling back to the default.
  auto it = req.find(key);
  if (it == req.end() || it->is_null()) return std::optional<T>{};
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return fail(std::string("параметр ") + key + " должен быть true или false");
  } else {
    if (!it->is_number()) return fail(std::string("параметр ") + key + " должен быть числом");
  }
  return std::optional<T>{it->get<T>()};
}

// Label, url, width and height are required, and the first bad member ends the reading with its
// error, so a half-filled WindowOptions is never returned.
Result<shell::WindowOptions> window_options(const json& req) {
  shell::WindowOptions o;
  auto label = string_param(req, "label");
  if (!label) return fail(label.error());
  o.label = *label;
  auto url = string_param(req, "url");
  if (!url) return fail(url.error());
  o.url = *url;
  // Unlike the members below, a title of the wrong type is no error: the field just keeps its
  // default.
  if (auto title = req.find("title"); title != req.end() && title->is_string()) o.title = title->get<std::string>();
  auto width = number_param(req, "width");
  auto height = number_param(req, "height");
  if (!width) return fail(width.error());
  if (!height) return fail(height.error());
  // Their range is checked where the window is made, against the monitor it lands on.
  o.width = *width;
  o.height = *height;
// A macro because it has to return from window_options itself on a bad member. Here v is the
// Result, *v the optional inside it and **v the value; an empty optional leaves the field's
// default untouched. The braces give each use its own v.
#define LISTORIK_OPT(T, key, field)                         \
  {                                                         \
    auto v = optional_param<T>(req, key);                   \
    if (!v) return fail(v.error());                         \
    if (*v) field = **v;                                    \
  }
  LISTORIK_OPT(double, "x", o.x)
  LISTORIK_OPT(double, "y", o.y)
  LISTORIK_OPT(double, "minWidth", o.min_width)
  LISTORIK_OPT(double, "minHeight", o.min_height)
  LISTORIK_OPT(bool, "decorations", o.decorations)
  LISTORIK_OPT(bool, "transparent", o.transparent)
  LISTORIK_OPT(bool, "alwaysOnTop", o.always_on_top)
  LISTORIK_OPT(bool, "skipTaskbar", o.skip_taskbar)
  LISTORIK_OPT(bool, "resizable", o.resizable)
  LISTORIK_OPT(bool, "maximizable", o.maximizable)
  LISTORIK_OPT(bool, "shadow", o.shadow)
#undef LISTORIK_OPT
  return o;
}

// A Status has nothing to pass on but success, so the document receives null. The caller must have
// dealt with a failure first, as done does in run_operation.
json status_value(const Status& s) {
  (void)s;
  return nullptr;
}

}  // namespace

// Returns a complete reply, envelope included: send it as it is, without wrapping it again.
std::string Shell::message_error(const std::string& text) { return reply_error("недопустимое сообщение: " + text); }

// Failures come back as an error reply, and exceptions thrown while a request is handled are
// turned into one too instead of leaving this method.
std::string Shell::handle_message(NativeWindow& window, std::string_view text) {
  try {
    // Bounded in size and depth before anything is built from it: every value below can be
    // copied, dumped onward to other documents and destroyed without deep recursion.
    auto parsed = parse_json_strict(text);
    if (!parsed) return message_error(parsed.error());
    // A reference into parsed, as args below may be; neither may outlive this call.
    const json& request = *parsed;
    if (!request.is_object()) return reply_error("недопустимое сообщение: ожидается объект");
    auto op = string_param(request, "op");
    if (!op) return reply_error("недопустимое сообщение: " + op.error());

    if (*op == "invoke") {
      auto cmd = string_param(request, "cmd");
      if (!cmd) return reply_error("недопустимое сообщение: " + cmd.error());
      // Static, so that args can refer either to it or to the request's own member without
      // copying. Absent and null arguments both reach the command as an empty object.
      static const json kNoArgs = json::object();
      auto args_it = request.find("args");
      const json& args = (args_it == request.end() || args_it->is_null()) ? kNoArgs : *args_it;
      auto result = run_command(*this, window.shared_from_this(), *cmd, args);
      return result ? reply_ok(*result) : reply_error(result.error());
    }

    // The check uses the sender's label and origin, even when the request's own label names
    // another window as the target. It has to come before run_operation, which does not consult
    // the list itself.
    if (!permission_granted(window.label(), window.document_origin(), *op)) return reply_error(permission_error(*op));
    auto result = run_operation(window, *op, request);
    return result ? reply_ok(*result) : reply_error(result.error());
  } catch (const std::exception& e) {
    return reply_error(std::string("внутренняя ошибка: ") + e.what());
  } catch (...) {
    return reply_error("внутренняя ошибка");
  }
}

// Tries the operation names in order and answers null where there is nothing to report. Parameters
// are read and checked before the action they belong to, so a malformed request changes nothing.
Result<json> Shell::run_operation(NativeWindow& caller, const std::string& op, const json& req) {
  // ---- events
  if (op == "event.listen" || op == "event.unlisten") {
    auto event = string_param(req, "event");
    if (!event) return fail(event.error());
    if (op == "event.listen")
      caller.subscriptions.insert(*event);
    else
      caller.subscriptions.erase(*event);
    return json(nullptr);
  }
  if (op == "event.emit" || op == "event.emit_to") {
    auto event = string_param(req, "event");
    if (!event) return fail(event.error());
    // An event without a payload is sent with null.
    const json payload = req.contains("payload") ? req.at("payload") : json(nullptr);
    if (op == "event.emit") {
      auto s = emit(*event, payload);
      if (!s) return fail(s.error());
      return json(nullptr);
    }
    auto target = string_param(req, "target");
    if (!target) return fail(target.error());
    auto s = emit_to(*target, *event, payload);
    if (!s) return fail(s.error());
    return json(nullptr);
  }

  // ---- the application
  if (op == "app.tray_shown") return json(tray_shown_);
  if (op == "app.exit") {
    // The panel's "Выход" while no tray shows the item: the same orderly exit as the tray's.
    request_exit(0);
    return json(nullptr);
  }

  // ---- start at login
  if (op == "autostart.enable" || op == "autostart.disable") {
    auto s = op == "autostart.enable" ? services_.enable_autostart() : services_.disable_autostart();
    if (!s) return fail(s.error());
    return json(nullptr);
  }
  if (op == "autostart.is_enabled") {
    auto v = services_.autostart_enabled();
    // This tests whether the query worked, not its answer: a disabled autostart is a success and
    // gives {"ok":false}.
    if (!v) return fail(v.error());
    return json(*v);
  }

  // ---- windows
  if (op == "window.list") {
    // Starts as an array so that an empty list is sent as [] and not as null.
    json out = json::array();
    for (auto& l : window_labels()) out.push_back(l);
    return out;
  }
  // Must stay above the target lookup: here label names the window to be made, and looking it up
  // would fail with "not found".
  if (op == "window.create") {
    auto options = window_options(req);
    if (!options) return fail(options.error());
    auto s = create_window(*options);
    if (!s) return fail(s.error());
    return json(nullptr);
  }

  // ---- the panel's files: backups, export, import
  if (is_notes_operation(op)) return run_notes_operation(caller, op, req);

  // Turned away before the lookup, so an unknown operation outside this group is reported as
  // unsupported even if its label matches no window.
  if (!op.starts_with("window.")) return fail("операция «" + op + "» не поддерживается");

  // Holds shared ownership until the method returns, so w stays valid even if closing the window
  // drops the other owners.
  std::shared_ptr<NativeWindow> target;
  if (auto it = req.find("label"); it != req.end() && !it->is_null()) {
    if (!it->is_string()) return fail("параметр label должен быть строкой");
    target = native_window(it->get<std::string>());
    if (!target) return fail("окно «" + it->get<std::string>() + "» не найдено");
  } else {
    target = caller.shared_from_this();
  }
  NativeWindow& w = *target;
  // The window method has already run when this is called; it only turns the Status into a reply
  // value or an error.
  auto done = [](const Status& s) -> Result<json> {
    if (!s) return fail(s.error());
    return status_value(s);
  };

  if (op == "window.show") return done(w.show());
  if (op == "window.hide") return done(w.hide());
  // When the hook is set and returns true it has taken over the close, so w.close() is skipped and
  // the document still gets a success.
  if (op == "window.close") {
    // The window-event rule applies to every close: the panel is only hidden.
    if (assembly_.close_request && assembly_.close_request(w)) return json(nullptr);
    return done(w.close());
  }
  if (op == "window.minimize") return done(w.minimize());
  if (op == "window.unminimize") return done(w.unminimize());
  if (op == "window.set_focus") return done(w.set_focus());
  if (op == "window.start_dragging") return done(w.start_dragging());
  if (op == "window.start_resize_dragging") {
    auto edge = string_param(req, "edge");
    if (!edge) return fail(edge.error());
    return done(w.start_resize_dragging(*edge));
  }
  if (op == "window.is_visible" || op == "window.is_minimized") {
    auto v = op == "window.is_visible" ? w.is_visible() : w.is_minimized();
    if (!v) return fail(v.error());
    return json(*v);
  }
  if (op == "window.scale_factor") {
    auto v = w.scale_factor();
    if (!v) return fail(v.error());
    return json(*v);
  }
  if (op == "window.outer_position") {
    auto v = w.outer_position();
    if (!v) return fail(v.error());
    return json{{"x", v->x}, {"y", v->y}};
  }
  if (op == "window.inner_size") {
    auto v = w.inner_size();
    if (!v) return fail(v.error());
    return json{{"width", v->width}, {"height", v->height}};
  }
  // If both numbers are bad, the error for width is the one reported.
  if (op == "window.set_size") {
    auto width = number_param(req, "width");
    auto height = number_param(req, "height");
    if (!width) return fail(width.error());
    if (!height) return fail(height.error());
    return done(w.set_size(*width, *height));
  }
  if (op == "window.set_position") {
    auto x = number_param(req, "x");
    auto y = number_param(req, "y");
    if (!x) return fail(x.error());
    if (!y) return fail(y.error());
    return done(w.set_position(*x, *y));
  }
  if (op == "window.set_always_on_top") {
    auto v = bool_param(req, "value");
    if (!v) return fail(v.error());
    return done(w.set_always_on_top(*v));
  }
  if (op == "window.theme") {
    auto v = w.theme();
    if (!v) return fail(v.error());
    return json(*v);
  }
  if (op == "window.current_monitor") {
    // Two layers: a failed query is an error, while a successful one that found no monitor answers
    // null.
    auto v = w.current_monitor();
    if (!v) return fail(v.error());
    if (!*v) return json(nullptr);
    const auto& m = **v;
    return json{{"x", m.x}, {"y", m.y}, {"width", m.width}, {"height", m.height}, {"scaleFactor", m.scale_factor}};
  }
  // Reached by names that begin with "window." but match nothing above, once their target has been
  // found.
  return fail("операция «" + op + "» не поддерживается");
}

}  // namespace listorik::gtk

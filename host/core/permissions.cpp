// The application's one permission list and the check the bridge runs for every shell op.
#include "permissions.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace listorik {
namespace {

// "main" matches only itself; "sticky-*" matches labels with that prefix, the bare "sticky-"
// included. A pattern added here widens both who is granted kGrantedOps and which labels may be
// created.
constexpr std::array<std::string_view, 2> kWindowPatterns{"main", "sticky-*"};

// Everything the panel and the widgets may ask of the shell. Names follow the protocol
// (ui/shell/protocol.ts): "<subject>.<operation>". Ops the bridge does not implement yet are
// listed too, so the policy is written once and does not move when the bridge grows; what is
// missing here is refused from every window (unminimize, maximize, set_title, destroy, web
// view changers, …). Kept sorted: lookups are binary searches.
constexpr std::array kGrantedOps = std::to_array<std::string_view>({
    "app.bundle_type",
    "app.exit",
    "app.identifier",
    "app.listen",
    "app.name",
    "app.shell_version",
    "app.supports_multiple_windows",
    "app.tray_shown",
    "app.unlisten",
    "app.version",
    "autostart.disable",
    "autostart.enable",
    "autostart.is_enabled",
    "event.emit",
    "event.emit_to",
    "event.listen",
    "event.unlisten",
    "image.from_bytes",
    "image.from_path",
    "image.new",
    "image.rgba",
    "image.size",
    "menu.append",
    "menu.get",
    "menu.insert",
    "menu.is_checked",
    "menu.is_enabled",
    "menu.items",
    "menu.new",
    "menu.popup",
    "menu.prepend",
    "menu.remove",
    "menu.remove_at",
    "menu.set_accelerator",
    "menu.set_as_app_menu",
    "menu.set_as_window_menu",
    "menu.set_checked",
    "menu.set_enabled",
    "menu.set_icon",
    "menu.set_text",
    "menu.text",
    "path.basename",
    "path.dirname",
    "path.extname",
    "path.is_absolute",
    "path.join",
    "path.normalize",
    "path.resolve",
    "path.resolve_directory",
    "resources.close",
    "tray.get_by_id",
    "tray.new",
    "tray.remove_by_id",
    "tray.set_icon",
    "tray.set_menu",
    "tray.set_show_menu_on_left_click",
    "tray.set_title",
    "tray.set_tooltip",
    "tray.set_visible",
    "webview.create",
    "webview.list",
    "webview.position",
    "webview.size",
    "webview.toggle_devtools",
    "window.available_monitors",
    "window.close",
    "window.create",
    "window.current_monitor",
    "window.cursor_position",
    "window.hide",
    "window.inner_position",
    "window.inner_size",
    "window.is_always_on_top",
    "window.is_closable",
    "window.is_decorated",
    "window.is_enabled",
    "window.is_focused",
    "window.is_fullscreen",
    "window.is_maximizable",
    "window.is_maximized",
    "window.is_minimizable",
    "window.is_minimized",
    "window.is_resizable",
    "window.is_visible",
    "window.list",
    "window.minimize",
    "window.monitor_from_point",
    "window.outer_position",
    "window.outer_size",
    "window.primary_monitor",
    "window.scale_factor",
    "window.set_always_on_top",
    "window.set_focus",
    "window.set_position",
    "window.set_size",
    "window.show",
    "window.start_dragging",
    "window.start_resize_dragging",
    "window.theme",
    "window.title",
    "window.toggle_maximize",
});
// An unsorted list would make the binary search in grants miss entries, so the build stops
// instead.
static_assert(std::ranges::is_sorted(kGrantedOps), "kGrantedOps must stay sorted");

constexpr std::string_view kOriginOnly = kAppOrigin;

// Holds spans, not copies; the arrays have static storage, so the views stay valid for the whole
// run.
const PermissionList kApplicationList{kWindowPatterns, kOriginOnly, kGrantedOps};

// The notes' files (backups, export, import) reach the user's disk: only the panel may ask,
// never a widget. Sorted, as above.
constexpr std::array<std::string_view, 1> kPanelOnly{"main"};
// These names must stay out of kGrantedOps: permission_granted accepts an operation if either list
// grants it, so an entry in both would open it to the sticky windows.
constexpr std::array kPanelOnlyOps = std::to_array<std::string_view>({
    "notes.backup_needed",
    "notes.backup_write",
    "notes.export_choose",
    "notes.export_write",
    "notes.import_choose",
    "notes.shortcut_status",
});
static_assert(std::ranges::is_sorted(kPanelOnlyOps), "kPanelOnlyOps must stay sorted");

const PermissionList kPanelList{kPanelOnly, kOriginOnly, kPanelOnlyOps};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// `star` remembers the latest '*' in the pattern and `mark` how far into the text it has
// swallowed. For "sticky-*" against "sticky-12" both start at 7; the star then takes "1" and "2"
// one at a time until the text ends with the pattern used up.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear enough for labels, no recursion.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star swallows one more character and matching resumes just after
      // it in the pattern.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over after the text has ended is no match: "sticky" stops before the '-'.
  return p == pattern.size();
}

bool PermissionList::applies_to_window(std::string_view label) const {
  return std::ranges::any_of(window_patterns,
                             [&](std::string_view pat) { return glob_match(pat, label); });
}

bool PermissionList::grants(std::string_view op) const {
  return std::ranges::binary_search(operations, op);
}

// All three must hold. The origin is compared byte for byte, so it has to arrive in the lower-case
// form document_origin produces; an added port or an empty origin fails.
bool PermissionList::granted(std::string_view label, std::string_view doc_origin,
                             std::string_view op) const {
  return applies_to_window(label) && doc_origin == origin && grants(op);
}

const PermissionList& application_permissions() { return kApplicationList; }

// "notes.export_write" from "main" fails the first list for lack of the operation and passes the
// second; from "sticky-3" it fails both.
bool permission_granted(std::string_view label, std::string_view origin, std::string_view op) {
  return kApplicationList.granted(label, origin, op) || kPanelList.granted(label, origin, op);
}

// Asking the application list alone is enough, because the panel list's only label, "main", is
// covered by it too.
bool window_label_creatable(std::string_view label) { return kApplicationList.applies_to_window(label); }

std::string permission_error(std::string_view op) {
  std::string text = "операция «";
  text += op;
  text += "» запрещена для этого окна";
  return text;
}

std::string document_origin(std::string_view uri) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), followed by "://".
  const size_t colon = uri.find(':');
  // Also keeps scheme[0] below from reading an empty scheme.
  if (colon == 0 || colon == std::string_view::npos) return {};
  const std::string_view scheme = uri.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
  for (char c : scheme) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
  }
  if (uri.substr(colon + 1, 2) != "//") return {};
  std::string_view authority = uri.substr(colon + 3);
  // The path, query and fragment go before the '@' is looked for, so an '@' in them cannot be
  // taken for the end of user info.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  if (authority.empty()) return {};
  return lower_ascii(scheme) + "://" + lower_ascii(authority);
}

}  // namespace listorik

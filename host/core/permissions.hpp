// The window permission list: which windows, serving which content, may call which shell
// operations over the document → host channel. Plain data and pure functions, no OS headers.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace listorik {

// The origin every application document is served from. It keys the notes' storage, so it
// never changes between releases.
inline constexpr std::string_view kAppOrigin = "app://localhost";

// One permission list. The application has exactly one (application_permissions()); it is
// fixed at build time and carried read-only in the application context.
struct PermissionList {
  std::span<const std::string_view> window_patterns;  // globs over the whole label
  std::string_view origin;                            // exact serialized origin
  std::span<const std::string_view> operations;       // granted op names, sorted

  bool applies_to_window(std::string_view label) const;
  bool grants(std::string_view op) const;
  bool granted(std::string_view label, std::string_view origin, std::string_view op) const;
};

const PermissionList& application_permissions();

// The check the bridge makes before every shell operation (every op except "invoke", which
// carries host commands and is never checked).
//   label  — the calling view's window label as the host knows it (never one the page claims).
//   origin — the serialized origin of the requesting document, "scheme://host[:port]"; pass
//            document_origin(webkit_web_view_get_uri(view)). Anything but exactly
//            "app://localhost" is refused.
//   op     — the request's "op" field in the protocol's vocabulary ("window.set_size", …).
bool permission_granted(std::string_view label, std::string_view origin, std::string_view op);

// Whether a window with this label may be created: only the labels the program itself uses
// ("main", "sticky-*"), which are exactly the windows the permission list covers. A window
// outside the list could do nothing but would still cost a web view.
bool window_label_creatable(std::string_view label);

// The {error} text of a refusal; it names the operation.
std::string permission_error(std::string_view op);

// "scheme://host[:port]" of an absolute URI, scheme and host lower-cased, user info dropped;
// empty when the URI has no authority (about:blank, data:…, a relative reference).
std::string document_origin(std::string_view uri);

// Whole-string glob: '*' matches any run of characters (none included), '?' any one
// character, everything else itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace listorik

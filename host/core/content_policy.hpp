// The Content-Security-Policy sent with every response of the application's origin.
#pragma once

#include <string_view>

namespace listorik {

// Scripts and workers only from the own origin (no inline code, no eval, no javascript: URLs).
// Images only from the own origin and data: (a note's image from the web would tell its server
// when and where the note is read). Style sheets only from the own origin: a note's <style>
// element never applies; inline style attributes stay allowed for the notes' raw HTML and
// fall back to the same rule where style-src-attr is not known. Nothing else is connected,
// played, framed, embedded, posted or used as a base address.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; worker-src 'self'; "
    "style-src 'self' 'unsafe-inline'; style-src-elem 'self'; style-src-attr 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' data:; connect-src 'self'; media-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-src 'none'; object-src 'none'; manifest-src 'none'";

}  // namespace listorik

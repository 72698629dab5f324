// The stylesheet's font stacks as the desktop can serve them.
//
// The stacks name the fonts the interface was drawn for first, most of them absent from a
// typical Linux desktop. WebKit asks fontconfig for every named family, for every size and
// weight the document uses, before it falls through to the generic family at the end; at start
// that was about 40 ms of the web process's time before the first frame. The shell hands every
// document the same stacks with the absent families left out, which picks exactly the fonts the
// full stacks pick: the first installed family still comes first.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace listorik {

struct FontStack {
  // The custom property of the stylesheet's :root that holds the stack.
  const char* property;
  // Its value there, word for word (a test compares the two).
  const char* families;
};

inline constexpr FontStack kFontStacks[] = {
    {"--font-ui", R"(-apple-system, "Segoe UI Variable Text", "Segoe UI", Roboto, sans-serif)"},
    {"--font-edit", R"("Cascadia Mono", Consolas, ui-monospace, monospace)"},
    {"--font-code", R"(Consolas, ui-monospace, monospace)"},
};

// The family names of a CSS font-family list, unquoted; empty on text it cannot read.
std::vector<std::string> parse_font_families(std::string_view css);

// Whether a name is one of the generic families the engine resolves itself.
bool is_generic_font_family(std::string_view name);

// The stack with the families `installed` does not know left out (generic ones always stay),
// as CSS text; empty when nothing would change or nothing would be left.
std::string installed_font_stack(std::string_view css, const std::function<bool(std::string_view)>& installed);

// A style sheet setting every stack of kFontStacks to its installed form; empty when none
// changes. Its selector outranks the stylesheet's :root.
std::string installed_font_stacks_css(const std::function<bool(std::string_view)>& installed);

}  // namespace listorik

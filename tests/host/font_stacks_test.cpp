/*
 * Tests how a CSS font list is read, reduced to the installed families and written out as a style
 * sheet that overrides the stylesheet's own variables. Whether a font is installed is answered by
 * a lambda, so results do not depend on the machine's fonts. The last test compares kFontStacks
 * with the real main.css, because the two hold the same lists and must be edited together.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/font_stacks.hpp"

namespace listorik {
namespace {

using Names = std::vector<std::string>;

// Runs of spaces inside an unquoted name shrink to one, and quotes and backslash escapes are
// resolved. One malformed entry voids the whole list: "a,,b" gives no names, not two.
TEST(FontStacks, ParsesFamilyLists) {
  struct Case {
    const char* css;
    Names names;
  };
  const Case cases[] = {
      {R"(-apple-system, "Segoe UI Variable Text", "Segoe UI", Roboto, sans-serif)",
       {"-apple-system", "Segoe UI Variable Text", "Segoe UI", "Roboto", "sans-serif"}},
      {"DejaVu   Sans ,monospace", {"DejaVu Sans", "monospace"}},
      {R"('It\'s' , "a\"b")", {"It's", "a\"b"}},
      {"  serif  ", {"serif"}},
      // Text that is not a family list gives nothing, so nothing is changed.
      {"", {}},
      {R"("unclosed, serif)", {}},
      {"a,,b", {}},
      {"a, b,", {}},
      {R"("a" "b", serif)", {}},
      {R"(a"b, serif)", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_font_families(c.css), c.names) << c.css;
}

// In the first case -apple-system and Segoe UI are dropped and Roboto is kept and quoted, while
// sans-serif stays unquoted although the set lacks it. ui-monospace gets no such exemption and is
// dropped like a missing font.
TEST(FontStacks, LeavesOutWhatIsNotInstalled) {
  const std::set<std::string> fonts = {"Roboto", "Consolas"};
  // The set is keyed by std::string and has no lookup by string_view, hence the temporary string.
  auto installed = [&](std::string_view name) { return fonts.count(std::string(name)) > 0; };
  struct Case {
    const char* css;
    const char* out;  // "" = leave the stack as it is
  };
  const Case cases[] = {
      {R"(-apple-system, "Segoe UI", Roboto, sans-serif)", R"("Roboto", sans-serif)"},
      {R"("Cascadia Mono", Consolas, ui-monospace, monospace)", R"("Consolas", monospace)"},
      {R"(Nothing, Here, SANS-SERIF)", "sans-serif"},
      // Nothing to leave out, nothing left, or unreadable: the stylesheet's own stack stays.
      {R"(Roboto, serif)", ""},
      {R"(Nothing, Here)", ""},
      {R"("broken, serif)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(installed_font_stack(c.css, installed), c.out) << c.css;
}

// With all fonts present there is nothing to override, so the sheet is empty. With none, each
// variable falls back to its generic family. The selector is html:root because it has higher
// specificity than a plain :root and so wins whatever the order of the sheets.
TEST(FontStacks, StyleSheetOutranksRootAndEscapesNames) {
  EXPECT_EQ(installed_font_stacks_css([](std::string_view) { return true; }), "");
  const std::string none = installed_font_stacks_css([](std::string_view) { return false; });
  EXPECT_EQ(none,
            "html:root {\n"
            "  --font-ui: sans-serif;\n"
            "  --font-edit: monospace;\n"
            "  --font-code: monospace;\n"
            "}\n");
  // The name is a"b\c once unescaped and must be escaped again on output. Dropping x matters: with
  // nothing left out the result would be empty and show no escaping.
  EXPECT_EQ(installed_font_stack(R"("a\"b\\c", x, serif)", [](std::string_view n) { return n != "x"; }),
            R"("a\"b\\c", serif)");
}

TEST(FontStacks, MatchTheStylesheet) {
  std::ifstream in(LISTORIK_SOURCE_DIR "/ui/style/main.css");
  ASSERT_TRUE(in) << "ui/style/main.css";
  std::stringstream text;
  text << in.rdbuf();
  const std::string css = text.str();
  for (const FontStack& s : kFontStacks) {
    // The leading newline ties the match to the start of a line, so a use such as var(--name) is
    // not taken for a declaration. The group runs to the first semicolon and may span lines; its
    // text must equal the table's exactly, spacing included.
    const std::regex decl(std::string("\\n\\s*") + s.property + ":\\s*([^;]*);");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(css, m, decl)) << s.property;
    EXPECT_EQ(m[1].str(), s.families) << s.property;
    // Declared once: a second declaration (a theme's) would not be served.
    EXPECT_FALSE(std::regex_search(m.suffix().first, css.cend(), decl)) << s.property;
  }
}

}  // namespace
}  // namespace listorik

// The new-note shortcut's combinations: what is taken, how it is written, what the grabber gets.
#include <gtest/gtest.h>

#include "core/shortcut.hpp"

namespace listorik {
namespace {

TEST(Shortcut, ParsesCombinations) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: refused
    const char* accelerator;
  };
  const Case cases[] = {
      {"Ctrl+Alt+N", "Ctrl+Alt+N", "<Control><Alt>n"},
      {"ctrl+alt+n", "Ctrl+Alt+N", "<Control><Alt>n"},
      {"Alt+Control+n", "Ctrl+Alt+N", "<Control><Alt>n"},
      {"Super+Shift+F12", "Shift+Super+F12", "<Shift><Super>F12"},
      {"Win+1", "Super+1", "<Super>1"},
      {"Meta+space", "Super+Space", "<Super>space"},
      {"Ctrl+PageDown", "Ctrl+PageDown", "<Control>Page_Down"},
      {"Alt+f24", "Alt+F24", "<Alt>F24"},
      {"", nullptr, nullptr},
      {"N", nullptr, nullptr},
      {"Shift+N", nullptr, nullptr},          // would steal typing
      {"Ctrl+Alt", nullptr, nullptr},         // no key
      {"Ctrl+Alt+N+M", nullptr, nullptr},     // two keys
      {"Ctrl+N+Alt", nullptr, nullptr},       // modifier after the key
      {"Ctrl+Ctrl+N", nullptr, nullptr},      // twice
      {"Ctrl++N", nullptr, nullptr},
      {"Ctrl+Alt+N+", nullptr, nullptr},
      {"+Ctrl+N", nullptr, nullptr},
      {"Ctrl+Alt+Ж", nullptr, nullptr},       // keys are named as on a Latin layout
      {"Ctrl+F0", nullptr, nullptr},
      {"Ctrl+F25", nullptr, nullptr},
      {"Ctrl+F01", nullptr, nullptr},
      {"Ctrl+<Alt>n", nullptr, nullptr},
      {"Ctrl+Alt+Escape", nullptr, nullptr},
      {" Ctrl+Alt+N", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto s = parse_shortcut(c.text);
    if (!c.canonical) {
      EXPECT_FALSE(s.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(s.has_value()) << c.text;
    EXPECT_EQ(shortcut_text(*s), c.canonical) << c.text;
    EXPECT_EQ(shortcut_accelerator(*s), c.accelerator) << c.text;
    EXPECT_EQ(parse_shortcut(shortcut_text(*s)), s) << "canonical text reads back: " << c.text;
  }
}

}  // namespace
}  // namespace listorik

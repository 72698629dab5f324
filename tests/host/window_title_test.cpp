// Window titles from documents: one line, valid UTF-8, at most 200 characters.
#include <gtest/gtest.h>

#include <string>

#include "core/utf8.hpp"
#include "core/window_rules.hpp"

namespace listorik {
namespace {

// Runs window_title over a table of raw titles and compares each result byte for byte, then checks
// it against the general rules: valid UTF-8, the character limit and no NUL. Lengths are measured
// in characters, not bytes, since 200 Cyrillic letters take 400 bytes. The second test feeds
// titles that already obey the rules back in and expects no change.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Characters (code points) in valid UTF-8.
std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx, so counting the others adds one per character: the
  // two bytes of я count once.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Three bytes but one character, so a cut title keeps 199 characters of its own and ends at
// exactly 200.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

TEST(WindowTitle, RepairsControlsAndCuts) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Each control character becomes its own space, so \r\t gives two. Some literals are split
  // because a \x escape swallows any hex digits that follow it.
  const Case cases[] = {
      {"plain", "Заметка", "Заметка"},
      {"empty", "", ""},
      {"line breaks and tab", "Покупки\nхлеб\r\tмолоко", "Покупки хлеб  молоко"},
      {"NUL does not end the title", std::string("до\0после", 15), "до после"},
      {"escape, DEL and a C1 control", "a\x1B[31mb\x7F" "c\xC2\x85" "d", "a [31mb c d"},
      {"Unicode line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a b c"},
      {"lone continuation byte", "a\x80" "b", "a\xEF\xBF\xBD" "b"},
      {"truncated sequence at the end", "Щ\xD0", "Щ\xEF\xBF\xBD"},
      {"overlong encoding", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate half", "x\xED\xA0\x80y", "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy"},
      {"emoji kept whole", "\xF0\x9F\x93\x8C pin", "\xF0\x9F\x93\x8C pin"},
      {"exactly 200 Cyrillic letters", repeat("я", 200), repeat("я", 200)},
      {"201 Cyrillic letters", repeat("я", 201), repeat("я", 199) + std::string(kEllipsis)},
      {"201 ASCII letters", repeat("a", 201), repeat("a", 199) + std::string(kEllipsis)},
      {"long emoji title", repeat("\xF0\x9F\x93\x8C", 300), repeat("\xF0\x9F\x93\x8C", 199) + std::string(kEllipsis)},
      {"a megabyte of bad bytes", std::string(1 << 20, '\xFF'), repeat("\xEF\xBF\xBD", 199) + std::string(kEllipsis)},
      {"controls counted as characters", repeat("\n", 250), std::string(199, ' ') + std::string(kEllipsis)},
  };
  for (const auto& c : cases) {
    const std::string got = window_title(c.in);
    EXPECT_EQ(got, c.out) << c.name;
    EXPECT_TRUE(is_valid_utf8(got)) << c.name;
    EXPECT_LE(chars(got), kMaxWindowTitleChars) << c.name;
    EXPECT_EQ(got.find('\0'), std::string::npos) << c.name;
  }
}

TEST(WindowTitle, AMadeTitleIsKeptAsItIs) {
  // What the program itself sets passes untouched, so applying the rule twice changes nothing.
  for (const std::string& title : {std::string("Листорик"), std::string("Заметка"), repeat("ё", 200)})
    EXPECT_EQ(window_title(title), title);
  // The input has 700 characters, so the first pass cuts it; the second must not cut again.
  const std::string once = window_title(repeat("длинно ", 100));
  EXPECT_EQ(window_title(once), once);
}

}  // namespace
}  // namespace listorik

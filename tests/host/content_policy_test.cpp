// The Content-Security-Policy of the application's origin: what a note's HTML can never reach.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "core/content_policy.hpp"

namespace listorik {
namespace {

using Directives = std::map<std::string, std::set<std::string>>;

// Splits the policy at semicolons; the first word of a piece is the directive's name and the rest
// are its sources. A repeated name is reported because browsers ignore the later one, while this
// map would merge both.
Directives parse(std::string_view policy) {
  Directives out;
  std::string text(policy);
  std::stringstream all(text);
  std::string directive;
  while (std::getline(all, directive, ';')) {
    std::stringstream words(directive);
    std::string name, source;
    // A blank piece, such as the one after a closing semicolon and space, has no name and is
    // skipped.
    if (!(words >> name)) continue;
    EXPECT_EQ(out.count(name), 0u) << "directive given twice: " << name;
    auto& sources = out[name];
    while (words >> source) sources.insert(source);
  }
  return out;
}

TEST(ContentPolicy, NothingLoadsFromOutsideTheOrigin) {
  const Directives d = parse(kContentSecurityPolicy);
  const std::set<std::string> self{"'self'"};
  const std::set<std::string> none{"'none'"};
  const std::map<std::string, std::set<std::string>> expected{
      {"default-src", none},
      {"script-src", self},
      {"worker-src", self},
      {"style-src-elem", self},
      {"img-src", {"'self'", "data:"}},
      {"font-src", {"'self'", "data:"}},
      {"connect-src", self},
      {"media-src", none},
      {"frame-src", none},
      {"object-src", none},
      {"form-action", none},
      {"base-uri", none},
  };
  // This direction does not notice extra directives in the policy; those meet the source check in
  // the loop after it. The ASSERT keeps at() from throwing on a missing name.
  for (const auto& [name, sources] : expected) {
    ASSERT_TRUE(d.count(name)) << name;
    EXPECT_EQ(d.at(name), sources) << name;
  }
  // Wherever a source list is given, it names no other host, scheme or escape hatch.
  for (const auto& [name, sources] : d)
    for (const auto& s : sources) {
      EXPECT_TRUE(s == "'self'" || s == "'none'" || s == "data:" || s == "'unsafe-inline'") << name << " " << s;
      // Inline styles may be allowed for style-src and style-src-attr, while style-src-elem is
      // pinned to 'self' above.
      if (s == "'unsafe-inline'") EXPECT_TRUE(name == "style-src" || name == "style-src-attr") << name;
    }
}

}  // namespace
}  // namespace listorik

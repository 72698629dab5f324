// Per-desktop wallpaper rules and the small parsers they need (a tolerant XML reader for
// slideshows and xfconf channels, an INI reader for Plasma). Inputs are the user's own files;
// anything malformed reads as "no picture here", never as an error that stops the program.
#include "core/wallpaper_sources.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>

namespace listorik {
namespace {

// ---- a small XML reader --------------------------------------------------------------------

struct XmlNode {
  // Empty for the root that parse_xml returns; top-level elements are that root's children.
  std::string name;
  std::map<std::string, std::string, std::less<>> attrs;
  // Each node is held by pointer so that its address stays put when the vector grows; the stack of
  // open elements in parse_xml relies on this.
  std::vector<std::unique_ptr<XmlNode>> children;
  // Text directly inside the element, its pieces joined in order and entities decoded. Whitespace
  // is kept, so readers trim it. Text inside a child element is stored in that child.
  std::string text;

  // Gives the first direct child of that name, or nullptr. The pointer belongs to the tree and is
  // valid only while the root lives.
  const XmlNode* child(std::string_view n) const {
    for (const auto& c : children)
      if (c->name == n) return c.get();
    return nullptr;
  }
  // A missing attribute and an empty one both read as "".
  std::string attr(std::string_view key) const {
    auto it = attrs.find(key);
    return it == attrs.end() ? std::string() : it->second;
  }
};

// Input that is all whitespace gives "". The casts to unsigned char matter because isspace is
// undefined for negative values, which UTF-8 bytes become where char is signed.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

void append_utf8(std::string& out, std::uint32_t cp) {
  // NUL, surrogates and values past U+10FFFF become U+FFFD, so a numeric reference can neither cut
  // a path short with a NUL nor produce invalid UTF-8.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Two-byte form: U+0416 gives 0xC0 | 0x10 = 0xD0, then 0x80 | 0x16 = 0x96.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes in a single pass, so "&amp;lt;" becomes "&lt;" and is not decoded again to "<". An
// unknown or malformed entity stays as written: the "&" is copied and the characters after it
// follow as ordinary text.
std::string decode_entities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const size_t semi = s.find(';', i);
    // A semicolon far away belongs to later text, so this "&" is taken literally. The limit leaves
    // up to 11 characters for the name, enough for "#x10FFFF".
    if (semi == std::string_view::npos || semi - i > 12) {
      out += '&';
      continue;
    }
    const std::string_view ent = s.substr(i + 1, semi - i - 1);
    if (ent == "amp") out += '&';
    else if (ent == "lt") out += '<';
    else if (ent == "gt") out += '>';
    else if (ent == "quot") out += '"';
    else if (ent == "apos") out += '\'';
    else if (ent.size() > 1 && ent[0] == '#') {
      std::uint32_t cp = 0;
      const bool hex = ent[1] == 'x' || ent[1] == 'X';
      const std::string_view digits = ent.substr(hex ? 2 : 1);
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      // The number must fill the whole entity: "&#x41;" gives 65, the letter A, while "&#12z;" is
      // kept as text.
      if (ec != std::errc() || p != digits.data() + digits.size()) {
        out += '&';
        continue;
      }
      append_utf8(out, cp);
    } else {
      out += '&';
      continue;
    }
    // Moves to the semicolon; the loop's own increment then steps past it.
    i = semi;
  }
  return out;
}

// Reads elements, attributes and text; skips the declaration, comments, CDATA-less doctype
// and processing instructions. Unbalanced or truncated input yields what was read so far.
std::unique_ptr<XmlNode> parse_xml(std::string_view s) {
  // Limits how deep the tree can grow, and with it the recursion when nested nodes are destroyed.
  constexpr size_t kMaxDepth = 64;
  auto root = std::make_unique<XmlNode>();
  // The open elements, outermost first. The root sits at index 0 and is not closed by any end tag,
  // so back() is valid throughout; new text and children go to back().
  std::vector<XmlNode*> stack{root.get()};
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '<') {
      const size_t lt = s.find('<', i);
      const size_t end = lt == std::string_view::npos ? s.size() : lt;
      stack.back()->text += decode_entities(s.substr(i, end - i));
      i = end;
      continue;
    }
    // Comments and CDATA have to be tested before the general "<!" case below, which stops at the
    // first ">" and would end too early on one inside them.
    if (s.substr(i, 4) == "<!--") {
      const size_t e = s.find("-->", i + 4);
      if (e == std::string_view::npos) break;
      i = e + 3;
      continue;
    }
    if (s.substr(i, 9) == "<![CDATA[") {
      const size_t e = s.find("]]>", i + 9);
      if (e == std::string_view::npos) break;
      // CDATA is literal, so its entities are not decoded.
      stack.back()->text += std::string(s.substr(i + 9, e - i - 9));
      i = e + 3;
      continue;
    }
    if (s.substr(i, 2) == "<?" || s.substr(i, 2) == "<!") {
      const size_t e = s.find('>', i);
      if (e == std::string_view::npos) break;
      i = e + 1;
      continue;
    }
    // Find the tag's end outside quoted attribute values.
    size_t j = i + 1;
    // The quote character that opened the current value, or 0 outside one. It lets a value contain
    // ">" or the other kind of quote without ending the tag.
    char quote = 0;
    while (j < s.size() && (quote || s[j] != '>')) {
      if (quote) {
        if (s[j] == quote) quote = 0;
      } else if (s[j] == '"' || s[j] == '\'') {
        quote = s[j];
      }
      ++j;
    }
    // The input ends inside a tag: that tag is dropped and the tree built so far is returned.
    if (j >= s.size()) break;
    std::string_view tag = s.substr(i + 1, j - i - 1);
    i = j + 1;
    if (!tag.empty() && tag[0] == '/') {
      const std::string name = trim(tag.substr(1));
      // Close up to the matching open element; a stray end tag is ignored.
      for (size_t k = stack.size(); k-- > 1;)
        if (stack[k]->name == name) {
          // Drops the matched element and whatever was left open inside it: in "<a><b></a>" the
          // end tag closes both b and a.
          stack.resize(k);
          break;
        }
      continue;
    }
    const bool self_closing = !tag.empty() && tag.back() == '/';
    // Removed before the name is read, or "<size/>" would be stored as "size/".
    if (self_closing) tag.remove_suffix(1);
    size_t k = 0;
    while (k < tag.size() && !std::isspace(static_cast<unsigned char>(tag[k]))) ++k;
    auto node = std::make_unique<XmlNode>();
    node->name = std::string(tag.substr(0, k));
    while (k < tag.size()) {
      while (k < tag.size() && std::isspace(static_cast<unsigned char>(tag[k]))) ++k;
      const size_t eq = tag.find('=', k);
      // Text without a well-formed name="value" pair ends the attributes, but the element itself
      // is kept with those already read.
      if (eq == std::string_view::npos) break;
      const std::string key = trim(tag.substr(k, eq - k));
      size_t v = eq + 1;
      while (v < tag.size() && std::isspace(static_cast<unsigned char>(tag[v]))) ++v;
      if (v >= tag.size() || (tag[v] != '"' && tag[v] != '\'')) break;
      const size_t close = tag.find(tag[v], v + 1);
      if (close == std::string_view::npos) break;
      // A repeated attribute keeps its last value.
      node->attrs[key] = decode_entities(tag.substr(v + 1, close - v - 1));
      k = close + 1;
    }
    XmlNode* raw = node.get();
    stack.back()->children.push_back(std::move(node));
    // At the depth limit an element is still recorded under its parent but not opened, so what
    // follows it attaches to that same parent.
    if (!self_closing && stack.size() < kMaxDepth) stack.push_back(raw);
  }
  return root;
}

// ---- slideshow -----------------------------------------------------------------------------

std::optional<double> number(const XmlNode* n) {
  if (!n) return std::nullopt;
  const std::string t = trim(n->text);
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole trimmed text must be a number: "1795.0" passes, "5s" does not. The finite check is
  // needed because from_chars also accepts "inf" and "nan", which would spoil the time arithmetic
  // in slideshow_image.
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A <file> holds either a path or several <size width= height=> paths; the largest wins.
std::string slideshow_file(const XmlNode& file) {
  const XmlNode* best = nullptr;
  // Below any real area, so a size whose width or height is missing (area 0) can still be chosen
  // when there is nothing better.
  long best_area = -1;
  for (const auto& c : file.children) {
    if (c->name != "size") continue;
    long w = 0, h = 0;
    const std::string ws = c->attr("width"), hs = c->attr("height");
    std::from_chars(ws.data(), ws.data() + ws.size(), w);
    std::from_chars(hs.data(), hs.data() + hs.size(), h);
    // 1920 by 1080 (2073600) beats 1280 by 1024 (1310720); on a tie the earlier entry stays.
    if (w * h > best_area) {
      best_area = w * h;
      best = c.get();
    }
  }
  return trim(best ? best->text : file.text);
}

// ---- INI (Plasma) ----------------------------------------------------------------------------

using IniGroups = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

// A group is stored under its whole header line, brackets included, such as "[Containments][1]";
// plasma_wallpaper builds its lookups in that form. Keys before the first header go to the group
// "".
IniGroups parse_ini(std::string_view text) {
  IniGroups groups;
  std::string current;
  size_t i = 0;
  while (i <= text.size()) {
    size_t nl = text.find('\n', i);
    // The last line may lack a newline. Its end is then the text's end, and i moves one past it,
    // which stops the loop.
    if (nl == std::string_view::npos) nl = text.size();
    std::string line = trim(text.substr(i, nl - i));
    i = nl + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      current = line;
      // Creates the group even if no keys follow, so that a lookup can find it.
      groups[current];
      continue;
    }
    // Splits at the first "=", so the value may contain more of them.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(std::string_view(line).substr(0, eq));
    // Localised variants ("Image[ru]") are not the value the desktop uses.
    if (key.find('[') != std::string::npos) continue;
    // A repeated key keeps its last value, and a header that appears twice adds to the same group.
    groups[current][key] = trim(std::string_view(line).substr(eq + 1));
  }
  return groups;
}

// Used for comparisons; the paths handed back keep their own case.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- per desktop ---------------------------------------------------------------------------

// A value of a picture key (URI or path) to the file to show: slideshows are resolved to
// their current image. "" stays "" (no picture).
Result<std::string> resolve_picture(std::string_view value, const WallpaperSources& src) {
  if (value.empty()) return std::string();
  auto path = local_path_from_uri(value);
  if (!path) return fail("не удалось получить путь к обоям");
  if (lower(*path).ends_with(".xml")) {
    // An accessor that was not supplied counts as a failed read, since calling an empty
    // std::function would throw.
    auto text = src.read_text ? src.read_text(*path) : std::nullopt;
    if (!text) return fail(*path + ": не удалось прочитать слайд-шоу");
    auto image = slideshow_image(*text, src.now);
    if (!image) return fail(*path + ": в слайд-шоу нет изображений");
    // An entry may be a URI or a plain path; what cannot be converted is returned as written. The
    // result is not resolved again, so a slideshow that names another .xml file is not followed.
    return local_path_from_uri(*image).value_or(*image);
  }
  return *path;
}

std::optional<std::string> setting(const WallpaperSources& src, std::string_view schema, std::string_view key) {
  // Without an accessor every key reads as not installed.
  return src.setting ? src.setting(schema, key) : std::nullopt;
}

// GNOME, Budgie, Unity and Cinnamon share the key layout under their own schema.
Result<std::string> gnome_like(const WallpaperSources& src, std::string_view schema,
                               std::string_view interface_schema) {
  const auto options = setting(src, schema, "picture-options");
  // Checked before the URI because the picture key can keep a value while the picture is turned
  // off. A missing key does not count as "none".
  if (options && *options == "none") return std::string();
  std::optional<std::string> value;
  // A missing key compares unequal, which leads to the light picture.
  if (setting(src, interface_schema, "color-scheme") == std::optional<std::string>("prefer-dark")) {
    value = setting(src, schema, "picture-uri-dark");
    if (value && value->empty()) value.reset();  // no dark variant set: the light one shows
  }
  if (!value) value = setting(src, schema, "picture-uri");
  // Reached when the light key is missing as well. If it exists but is empty, resolve_picture
  // turns it into "", meaning no picture.
  if (!value) return fail("не удалось получить путь к обоям");
  return resolve_picture(*value, src);
}

Result<std::string> gnome(const WallpaperSources& src) {
  return gnome_like(src, "org.gnome.desktop.background", "org.gnome.desktop.interface");
}

// The two layers of the result mean different things. nullopt says this desktop has no usable
// settings, and find_wallpaper_path goes on to GNOME's keys. A Result is final, even if it holds
// an error or "".
std::optional<Result<std::string>> own_desktop(DesktopKind desktop, const WallpaperSources& src) {
  switch (desktop) {
    case DesktopKind::Gnome:
      return std::nullopt;
    case DesktopKind::Cinnamon: {
      // Tested first because gnome_like reports a missing key as an error, which would prevent the
      // fallback.
      if (!setting(src, "org.cinnamon.desktop.background", "picture-uri")) return std::nullopt;
      return gnome_like(src, "org.cinnamon.desktop.background", "org.cinnamon.desktop.interface");
    }
    case DesktopKind::Mate: {
      auto file = setting(src, "org.mate.background", "picture-filename");
      if (!file) return std::nullopt;
      if (setting(src, "org.mate.background", "picture-options") == std::optional<std::string>("none"))
        return Result<std::string>(std::string());
      return resolve_picture(*file, src);
    }
    case DesktopKind::Xfce: {
      if (!src.read_text) return std::nullopt;
      auto text = src.read_text(src.config_dir + "/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml");
      if (!text) return std::nullopt;
      auto image = xfce_wallpaper(*text);
      // An image style of "none" arrives as "" rather than nullopt, so it passes this test and
      // ends as no picture, without the fallback.
      if (!image) return std::nullopt;
      return resolve_picture(*image, src);
    }
    case DesktopKind::Plasma: {
      if (!src.read_text) return std::nullopt;
      auto text = src.read_text(src.config_dir + "/plasma-org.kde.plasma.desktop-appletsrc");
      if (!text) return std::nullopt;
      auto image = plasma_wallpaper(*text);
      if (!image) return std::nullopt;
      auto path = local_path_from_uri(*image);
      if (!path) return Result<std::string>(fail("не удалось получить путь к обоям"));
      // A wallpaper package (a folder) holds one image per resolution.
      if (src.list_dir) {
        std::string dir = *path;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        // For a plain image file, or a folder that cannot be listed, names is empty, no best image
        // is found, and the path is used directly below.
        auto names = src.list_dir(dir + "/contents/images");
        if (auto best = largest_package_image(names)) return Result<std::string>(dir + "/contents/images/" + *best);
      }
      // Already decoded and absolute, so the second conversion in there leaves it unchanged and a
      // literal "%" is not decoded twice.
      return resolve_picture(*path, src);
    }
  }
  return std::nullopt;
}

}  // namespace

// Names are compared in lower case, one by one: "Foo:KDE" skips "foo" and gives Plasma. An empty
// list makes one pass with an empty name and ends at GNOME.
DesktopKind desktop_kind(std::string_view list) {
  size_t i = 0;
  while (i <= list.size()) {
    size_t colon = list.find(':', i);
    if (colon == std::string_view::npos) colon = list.size();
    const std::string name = lower(list.substr(i, colon - i));
    i = colon + 1;
    if (name == "gnome" || name == "gnome-classic" || name == "budgie" || name == "unity" || name == "ubuntu")
      return DesktopKind::Gnome;
    if (name == "x-cinnamon" || name == "cinnamon") return DesktopKind::Cinnamon;
    if (name == "mate") return DesktopKind::Mate;
    if (name == "xfce") return DesktopKind::Xfce;
    if (name == "kde") return DesktopKind::Plasma;
  }
  return DesktopKind::Gnome;
}

Result<std::string> find_wallpaper_path(DesktopKind desktop, const WallpaperSources& sources) {
  if (auto own = own_desktop(desktop, sources)) return std::move(*own);
  return gnome(sources);
}

std::optional<std::string> local_path_from_uri(std::string_view v) {
  // Returned without decoding, since "%20" in a plain path is part of the file name.
  if (!v.empty() && v[0] == '/') return std::string(v);
  if (lower(v.substr(0, 7)) != "file://") return std::nullopt;
  std::string_view rest = v.substr(7);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string host = lower(rest.substr(0, slash));
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest = rest.substr(slash);
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    // Two hex digits must follow: "%20" gives 2 * 16 + 0 = 32, a space. A "%" without them is
    // copied as it is.
    if (rest[i] == '%' && i + 2 < rest.size() + 0 && hex_value(rest[i + 1]) >= 0 && hex_value(rest[i + 2]) >= 0) {
      const char c = static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
      if (c == '\0') return std::nullopt;  // no path holds a NUL
      out += c;
      i += 2;
    } else if (rest[i] == '?' || rest[i] == '#') {
      // A bare "?" or "#" starts the query or fragment and ends the path. An encoded one, such as
      // "%23", was decoded above and stays in the name.
      break;
    } else {
      out += rest[i];
    }
  }
  return out;
}

std::optional<std::string> slideshow_image(std::string_view xml, std::int64_t now) {
  // Owns every node that the pointers below refer to, so it must live until the function returns.
  auto doc = parse_xml(xml);
  const XmlNode* bg = doc->child("background");
  if (!bg) return std::nullopt;

  struct Slot {
    double duration;
    std::string file;  // the static image, or the image a transition starts from
  };
  std::vector<Slot> slots;
  for (const auto& c : bg->children) {
    if (c->name == "static") {
      const XmlNode* f = c->child("file");
      if (!f) continue;
      std::string file = slideshow_file(*f);
      if (file.empty()) continue;
      // A missing, unreadable or negative duration counts as 0. Such a slot cannot be picked by
      // time, but it can still supply the first static image.
      slots.push_back({std::max(0.0, number(c->child("duration")).value_or(0)), std::move(file)});
    } else if (c->name == "transition") {
      const XmlNode* from = c->child("from");
      if (!from || trim(from->text).empty()) continue;
      slots.push_back({std::max(0.0, number(c->child("duration")).value_or(0)), trim(from->text)});
    }
  }
  if (slots.empty()) return std::nullopt;
  // Looked up separately because the list may open with a transition, whose image is not a static
  // one.
  std::string first_static;
  for (const auto& c : bg->children)
    if (c->name == "static")
      if (const XmlNode* f = c->child("file"); f && !(first_static = slideshow_file(*f)).empty()) break;
  if (first_static.empty()) first_static = slots.front().file;

  const XmlNode* st = bg->child("starttime");
  double cycle = 0;
  for (const auto& s : slots) cycle += s.duration;
  // With a total of zero there is no cycle to place the time in, and fmod by zero would give NaN.
  if (!st || !(cycle > 0)) return first_static;
  auto field = [&](const char* n) { return static_cast<int>(number(st->child(n)).value_or(0)); };
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0.
  tm.tm_year = field("year") - 1900;
  tm.tm_mon = field("month") - 1;
  tm.tm_mday = field("day");
  tm.tm_hour = field("hour");
  tm.tm_min = field("minute");
  tm.tm_sec = field("second");
  tm.tm_isdst = -1;  // the start is local time, as the desktop reads it
  const std::time_t start = std::mktime(&tm);
  // mktime reports failure as -1.
  if (start == static_cast<std::time_t>(-1) || now < start) return first_static;
  // Position within the current cycle. With slots of 10, 5 and 10 seconds the cycle is 25; 62
  // seconds after the start t is 12, the first slot takes 10, and the remaining 2 falls in the
  // second.
  double t = std::fmod(static_cast<double>(now - start), cycle);
  for (const auto& s : slots) {
    if (t < s.duration) return s.file;
    t -= s.duration;
  }
  // A fallback for rounding, when the subtractions leave t just past the last slot.
  return slots.back().file;
}

std::optional<std::string> xfce_wallpaper(std::string_view channel_xml) {
  auto doc = parse_xml(channel_xml);
  const XmlNode* channel = doc->child("channel");
  if (!channel) return std::nullopt;
  // Accepts a null node, so lookups can be chained and a missing level simply gives nullptr.
  auto prop = [](const XmlNode* n, std::string_view name) -> const XmlNode* {
    if (!n) return nullptr;
    for (const auto& c : n->children)
      if (c->name == "property" && c->attr("name") == name) return c.get();
    return nullptr;
  };
  const XmlNode* screen = prop(prop(channel, "backdrop"), "screen0");
  if (!screen) return std::nullopt;
  for (const auto& monitor : screen->children) {
    if (monitor->name != "property" || !monitor->attr("name").starts_with("monitor")) continue;
    const XmlNode* ws = prop(monitor.get(), "workspace0");
    const XmlNode* image = prop(ws, "last-image");
    // No picture recorded for this monitor's first workspace, so the next monitor is tried.
    if (!image) continue;
    // The first monitor with an image decides: style 0 ends the search with "" and later monitors
    // are not consulted.
    if (const XmlNode* style = prop(ws, "image-style"); style && style->attr("value") == "0") return std::string();
    return image->attr("value");
  }
  return std::nullopt;
}

std::optional<std::string> plasma_wallpaper(std::string_view appletsrc) {
  const IniGroups groups = parse_ini(appletsrc);
  // Containment groups are "[Containments][<id>]"; the lowest id that is a desktop wins.
  std::vector<std::pair<long, std::string>> ids;
  for (const auto& [name, keys] : groups) {
    constexpr std::string_view kPrefix = "[Containments][";
    if (!name.starts_with(kPrefix) || !name.ends_with("]")) continue;
    // Cuts out what lies between the prefix and the last bracket: "[Containments][12]" leaves
    // "12", and "[Containments][1][General]" leaves "1][General", which fails the number test
    // below.
    const std::string_view id = std::string_view(name).substr(kPrefix.size(), name.size() - kPrefix.size() - 1);
    long n = 0;
    auto [p, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
    if (ec != std::errc() || p != id.data() + id.size()) continue;  // a nested group
    ids.emplace_back(n, std::string(id));
  }
  // Sorts by number, because the map's text order would put 10 before 2. The id's text is kept
  // beside it to rebuild the exact group name.
  std::sort(ids.begin(), ids.end());
  for (const auto& [n, id] : ids) {
    const auto& keys = groups.at("[Containments][" + id + "]");
    auto get = [&](std::string_view k) {
      auto it = keys.find(k);
      return it == keys.end() ? std::string() : it->second;
    };
    if (get("plugin") == "org.kde.panel") continue;
    const std::string ff = get("formfactor");
    if (ff == "2" || ff == "3") continue;  // horizontal or vertical panels
    const std::string plugin = get("wallpaperplugin");
    // A containment without a wallpaper plugin has no picture to offer, so the search moves on.
    if (plugin.empty()) continue;
    auto general = groups.find("[Containments][" + id + "][Wallpaper][" + plugin + "][General]");
    // The first containment with a plugin decides. If its image is missing, later ones are not
    // tried, and own_desktop falls back to GNOME's keys.
    if (general == groups.end()) return std::nullopt;
    auto image = general->second.find("Image");
    if (image == general->second.end() || image->second.empty()) return std::nullopt;
    return image->second;
  }
  return std::nullopt;
}

std::optional<std::string> largest_package_image(const std::vector<std::string>& names) {
  std::optional<std::string> best;
  long long best_area = -1;
  for (const auto& name : names) {
    const size_t x = name.find('x');
    const size_t dot = name.rfind('.');
    // Leaves out names such as "preview.png", and makes sure the height's range, between "x" and
    // the dot, does not run backwards.
    if (x == std::string::npos || dot == std::string::npos || dot < x) continue;
    long long w = 0, h = 0;
    auto [p1, e1] = std::from_chars(name.data(), name.data() + x, w);
    auto [p2, e2] = std::from_chars(name.data() + x + 1, name.data() + dot, h);
    if (e1 != std::errc() || e2 != std::errc() || p1 != name.data() + x || p2 != name.data() + dot) continue;
    // On equal areas the name listed first stays.
    if (w * h > best_area) {
      best_area = w * h;
      best = name;
    }
  }
  return best;
}

}  // namespace listorik

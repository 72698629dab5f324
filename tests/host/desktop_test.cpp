// The program as a desktop citizen: per-desktop wallpaper readers over fixture files, large
// wallpapers scaled before encoding, the version flag and the autostart entry's executable.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

#include "core/commands.hpp"
#include "core/glass_image.hpp"
#include "core/program.hpp"
#include "core/wallpaper.hpp"
#include "core/wallpaper_sources.hpp"
#include "fakes.hpp"

namespace listorik {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(LISTORIK_TEST_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_FALSE(ss.str().empty()) << name;
  return ss.str();
}

// Local time of the slideshow's start (2020-01-01 00:00:00), as the desktop reads it.
std::int64_t slideshow_start() {
  std::tm tm{};
  tm.tm_year = 120;
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST(DesktopKind, FromTheDesktopList) {
  const std::pair<const char*, DesktopKind> cases[] = {
      {"GNOME", DesktopKind::Gnome},          {"ubuntu:GNOME", DesktopKind::Gnome},
      {"Budgie:GNOME", DesktopKind::Gnome},   {"Unity", DesktopKind::Gnome},
      {"X-Cinnamon", DesktopKind::Cinnamon},  {"MATE", DesktopKind::Mate},
      {"XFCE", DesktopKind::Xfce},            {"KDE", DesktopKind::Plasma},
      {"", DesktopKind::Gnome},               {"LXQt", DesktopKind::Gnome},
      {"Pantheon:XFCE", DesktopKind::Xfce},   {"kde", DesktopKind::Plasma},
  };
  for (auto [text, kind] : cases) EXPECT_EQ(desktop_kind(text), kind) << text;
}

TEST(LocalPathFromUri, FileUrisAndPlainPaths) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"file:///usr/share/a.png", "/usr/share/a.png"},
      {"file:///home/u/%D0%BE%D0%B1%D0%BE%D0%B8%20x.jpg", "/home/u/обои x.jpg"},
      {"FILE://localhost/a%25b.png", "/a%b.png"},
      {"/plain/path with space.png", "/plain/path with space.png"},
      {"file://server/share/a.png", std::nullopt},
      {"https://example.org/a.png", std::nullopt},
      {"relative.png", std::nullopt},
      {"file:///a%00b.png", std::nullopt},
      {"file:///bad%zz.png", "/bad%zz.png"},
  };
  for (auto& [uri, path] : cases) EXPECT_EQ(local_path_from_uri(uri), path) << uri;
}

TEST(Slideshow, PicksTheImageShownNow) {
  const std::string xml = fixture("slideshow.xml");
  const std::int64_t t0 = slideshow_start();
  const std::string morning = "/usr/share/backgrounds/утро.jpg";
  const std::string day = "/usr/share/backgrounds/day&night.png";  // the largest size
  const std::pair<std::int64_t, std::string> cases[] = {
      {t0, morning},
      {t0 + 3599, morning},
      {t0 + 3602, morning},  // fading: the picture it starts from
      {t0 + 3606, day},
      {t0 + 5399, day},
      {t0 + 5400 * 7 + 10, morning},  // the show repeats
      {t0 - 100, morning},            // not started yet: the first picture
  };
  for (auto& [now, image] : cases) EXPECT_EQ(slideshow_image(xml, now), image) << now - t0;
}

TEST(Slideshow, WithoutStartTimeOrImages) {
  EXPECT_EQ(slideshow_image("<background><static><duration>5</duration><file>/a.png</file></static>"
                            "<static><duration>5</duration><file>/b.png</file></static></background>",
                            1'700'000'000),
            "/a.png");
  EXPECT_EQ(slideshow_image("<background><starttime><year>2020</year></starttime></background>", 0), std::nullopt);
  EXPECT_EQ(slideshow_image("not xml at all", 0), std::nullopt);
  // Cut anywhere, the text never stops the reader.
  const std::string xml = fixture("slideshow.xml");
  for (size_t n = 0; n < xml.size(); n += 7) (void)slideshow_image(xml.substr(0, n), slideshow_start() + 4000);
}

TEST(XfceChannel, LastImageOfTheFirstMonitor) {
  const std::string xml = fixture("xfce4-desktop.xml");
  EXPECT_EQ(xfce_wallpaper(xml), "/home/user/Картинки/горы \"1\".jpg");
  // image-style 0 is "none": a plain colour.
  std::string none = xml;
  none.replace(none.find("value=\"5\""), 9, "value=\"0\"");
  EXPECT_EQ(xfce_wallpaper(none), "");
  EXPECT_EQ(xfce_wallpaper("<channel name=\"xfce4-desktop\"/>"), std::nullopt);
  EXPECT_EQ(xfce_wallpaper(""), std::nullopt);
}

TEST(PlasmaAppletsrc, ImageOfTheFirstDesktopContainment) {
  const std::string rc = fixture("plasma-org.kde.plasma.desktop-appletsrc");
  // Containment 2 is a panel; 7 is the first desktop, 12 another screen's.
  EXPECT_EQ(plasma_wallpaper(rc),
            "file:///home/user/%D0%BE%D0%B1%D0%BE%D0%B8%20%D0%BB%D0%B5%D1%82%D0%BE.png");
  EXPECT_EQ(plasma_wallpaper("[Containments][1]\nplugin=org.kde.plasma.folder\nwallpaperplugin=org.kde.image\n"),
            std::nullopt);
  EXPECT_EQ(plasma_wallpaper("garbage\n[[[\n=\n"), std::nullopt);
  EXPECT_EQ(largest_package_image({"1024x768.png", "3840x2160.jpg", "screenshot.png", "1920x1080.png", "axb.png"}),
            "3840x2160.jpg");
  EXPECT_EQ(largest_package_image({"metadata.json"}), std::nullopt);
}

// A desktop as the rules see it: GSettings values and files by path.
struct FakeDesktop {
  std::map<std::string, std::string> settings;  // "schema key" → value
  std::map<std::string, std::string> files;
  std::map<std::string, std::vector<std::string>> dirs;
  std::int64_t now = 0;

  WallpaperSources sources() const {
    WallpaperSources s;
    s.setting = [this](std::string_view schema, std::string_view key) -> std::optional<std::string> {
      auto it = settings.find(std::string(schema) + " " + std::string(key));
      if (it == settings.end()) return std::nullopt;
      return it->second;
    };
    s.read_text = [this](const std::string& path) -> std::optional<std::string> {
      auto it = files.find(path);
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
    s.list_dir = [this](const std::string& dir) {
      auto it = dirs.find(dir);
      return it == dirs.end() ? std::vector<std::string>{} : it->second;
    };
    s.config_dir = "/home/user/.config";
    s.now = now;
    return s;
  }
};

constexpr const char* kBg = "org.gnome.desktop.background ";

Result<std::string> find(DesktopKind kind, const FakeDesktop& d) { return find_wallpaper_path(kind, d.sources()); }

TEST(FindWallpaper, GnomeKeys) {
  FakeDesktop d;
  d.settings[std::string(kBg) + "picture-uri"] = "file:///light.png";
  d.settings[std::string(kBg) + "picture-uri-dark"] = "file:///dark.jpg";
  d.settings[std::string(kBg) + "picture-options"] = "zoom";
  EXPECT_EQ(*find(DesktopKind::Gnome, d), "/light.png");
  // The dark picture only when the desktop prefers dark, and only when one is set.
  d.settings["org.gnome.desktop.interface color-scheme"] = "prefer-light";
  EXPECT_EQ(*find(DesktopKind::Gnome, d), "/light.png");
  d.settings["org.gnome.desktop.interface color-scheme"] = "prefer-dark";
  EXPECT_EQ(*find(DesktopKind::Gnome, d), "/dark.jpg");
  d.settings[std::string(kBg) + "picture-uri-dark"] = "";
  EXPECT_EQ(*find(DesktopKind::Gnome, d), "/light.png");
  // "none" is a plain colour, whatever the picture keys say.
  d.settings[std::string(kBg) + "picture-options"] = "none";
  EXPECT_EQ(*find(DesktopKind::Gnome, d), "");
  EXPECT_EQ(find(DesktopKind::Gnome, FakeDesktop{}).error(), "не удалось получить путь к обоям");
}

TEST(FindWallpaper, GnomeSlideshowIsResolved) {
  FakeDesktop d;
  d.settings[std::string(kBg) + "picture-uri"] = "file:///usr/share/backgrounds/day.XML";
  d.now = slideshow_start() + 3700;
  EXPECT_EQ(find(DesktopKind::Gnome, d).error(), "/usr/share/backgrounds/day.XML: не удалось прочитать слайд-шоу");
  d.files["/usr/share/backgrounds/day.XML"] = fixture("slideshow.xml");
  EXPECT_EQ(*find(DesktopKind::Gnome, d), "/usr/share/backgrounds/day&night.png");
}

TEST(FindWallpaper, OtherDesktopsAndTheirFallback) {
  FakeDesktop d;
  d.settings[std::string(kBg) + "picture-uri"] = "file:///gnome.png";
  // Each desktop without its own source falls back to GNOME's keys.
  for (auto kind : {DesktopKind::Cinnamon, DesktopKind::Mate, DesktopKind::Xfce, DesktopKind::Plasma})
    EXPECT_EQ(*find(kind, d), "/gnome.png") << int(kind);

  d.settings["org.cinnamon.desktop.background picture-uri"] = "file:///cinnamon.jpg";
  EXPECT_EQ(*find(DesktopKind::Cinnamon, d), "/cinnamon.jpg");
  d.settings["org.cinnamon.desktop.background picture-options"] = "none";
  EXPECT_EQ(*find(DesktopKind::Cinnamon, d), "");

  d.settings["org.mate.background picture-filename"] = "/usr/share/backgrounds/mate/Stripes.png";
  EXPECT_EQ(*find(DesktopKind::Mate, d), "/usr/share/backgrounds/mate/Stripes.png");

  d.files["/home/user/.config/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml"] = fixture("xfce4-desktop.xml");
  EXPECT_EQ(*find(DesktopKind::Xfce, d), "/home/user/Картинки/горы \"1\".jpg");

  const std::string rc = "/home/user/.config/plasma-org.kde.plasma.desktop-appletsrc";
  d.files[rc] = fixture("plasma-org.kde.plasma.desktop-appletsrc");
  EXPECT_EQ(*find(DesktopKind::Plasma, d), "/home/user/обои лето.png");
  // A wallpaper package: the largest picture inside it.
  d.files[rc] = "[Containments][1]\nplugin=org.kde.plasma.folder\nwallpaperplugin=org.kde.image\n"
                "[Containments][1][Wallpaper][org.kde.image][General]\nImage=/usr/share/wallpapers/Next/\n";
  d.dirs["/usr/share/wallpapers/Next/contents/images"] = {"1280x800.png", "5120x2880.png", "1920x1080.png"};
  EXPECT_EQ(*find(DesktopKind::Plasma, d), "/usr/share/wallpapers/Next/contents/images/5120x2880.png");
}

// ---- the glass image: size, crop and blur ------------------------------------------------

TEST(GlassImage, AnEighthOfTheMonitorWithTheBlurScaledAlike) {
  const struct {
    int w, h, tw, th;
  } cases[] = {{1600, 1000, 200, 125}, {1921, 1081, 241, 136}, {3840, 2160, 480, 270}, {0, -5, 1, 1}};
  for (auto c : cases) {
    const auto t = glass_target(c.w, c.h);
    EXPECT_EQ(t.width, c.tw) << c.w;
    EXPECT_EQ(t.height, c.th) << c.w;
    EXPECT_DOUBLE_EQ(t.sigma, 26.0 / 8);
  }
}

TEST(GlassImage, ThePictureCoversTheMonitorCentred) {
  const struct {
    int pw, ph, tw, th;
    CoverScale want;
  } cases[] = {
      {1600, 1000, 200, 125, {200, 125, {0, 0, 200, 125}}},   // same shape
      {3840, 2160, 200, 125, {223, 125, {11, 0, 200, 125}}},  // wider: the sides are cut
      {1000, 2000, 200, 125, {200, 400, {0, 137, 200, 125}}}, // portrait: top and bottom are cut
      {10, 10, 200, 125, {200, 200, {0, 37, 200, 125}}},      // tiny: scaled up
  };
  for (auto& c : cases) {
    const auto got = cover_scale(c.pw, c.ph, c.tw, c.th);
    EXPECT_EQ(std::tie(got.width, got.height), std::tie(c.want.width, c.want.height)) << c.pw << "x" << c.ph;
    EXPECT_EQ(std::tie(got.crop.x, got.crop.y, got.crop.width, got.crop.height),
              std::tie(c.want.crop.x, c.want.crop.y, c.want.crop.width, c.want.crop.height))
        << c.pw << "x" << c.ph;
  }
}

TEST(GlassImage, BlurSpreadsAPointEvenlyAndKeepsFlatColour) {
  constexpr int w = 41, h = 31, ch = 3, stride = 128;  // rows padded past their pixels
  std::vector<std::uint8_t> px(stride * h, 0);
  auto at = [&](int x, int y, int c) -> std::uint8_t& { return px[y * stride + x * ch + c]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) at(x, y, 0) = 90, at(x, y, 2) = 200;  // flat colour in two channels
  at(20, 15, 1) = 255;                                                 // and a point in the third
  for (int y = 0; y < h; ++y) px[y * stride + w * ch] = 77;            // the padding must stay
  blur_pixels(px, w, h, ch, stride, 26.0 / 8);

  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_TRUE(at(x, y, 0) == 90 && at(x, y, 2) == 200) << x << "," << y;
  for (int y = 0; y < h; ++y) EXPECT_EQ(px[y * stride + w * ch], 77);
  EXPECT_LT(at(20, 15, 1), 40);        // the point is spread out…
  EXPECT_GT(at(20, 15, 1), at(23, 15, 1));  // …falling away from its centre…
  EXPECT_GT(at(23, 15, 1), at(27, 15, 1));
  EXPECT_EQ(at(20 - 4, 15, 1), at(20 + 4, 15, 1));  // …alike on every side
  EXPECT_EQ(at(20, 15 - 4, 1), at(20, 15 + 4, 1));
  EXPECT_EQ(at(20 - 4, 15, 1), at(20, 15 - 4, 1));
  EXPECT_EQ(at(0, 0, 1), 0);           // and not reaching the far corners

  // Nothing happens to a buffer too small for what it is said to hold.
  std::vector<std::uint8_t> small(10, 5);
  blur_pixels(small, 4, 4, 3, 12, 3.0);
  EXPECT_EQ(small, std::vector<std::uint8_t>(10, 5));
}

// ---- the command line and the autostart entry --------------------------------------------

TEST(Program, VersionFlagAlone) {
  EXPECT_EQ(version_text(), "Листорик " + std::string(LISTORIK_VERSION));
  using Args = std::vector<std::string_view>;
  const std::pair<Args, bool> cases[] = {
      {{"--version"}, true}, {{}, false},          {{"--version", "x"}, false},
      {{"-v"}, false},       {{"--Version"}, false}, {{"x", "--version"}, false},
  };
  for (auto& [args, expected] : cases) EXPECT_EQ(asks_for_version(args), expected) << args.size();
}

TEST(Program, AutostartExecutable) {
  const std::string installed = "/usr/bin/listorik";
  struct Case {
    const char* running;
    bool same_file;
    const char* expected;
  };
  const Case cases[] = {
      {"/usr/bin/listorik", true, "/usr/bin/listorik"},
      // Replaced by an upgrade while running: the new file at the installed place.
      {"/usr/bin/listorik (deleted)", false, "/usr/bin/listorik"},
      // The installed file reached through another path (a link, a bind mount).
      {"/opt/link/listorik", true, "/usr/bin/listorik"},
      {"/home/u/src/build/listorik", false, "/home/u/src/build/listorik"},
      {"/home/u/src/build/listorik (deleted)", false, "/home/u/src/build/listorik"},
      {"/tmp/x (deleted) (deleted)", false, "/tmp/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart_executable(c.running, installed, c.same_file), c.expected) << c.running;
  EXPECT_EQ(autostart_executable("/a/listorik (deleted)", "", false), "/a/listorik");
}

}  // namespace
}  // namespace listorik

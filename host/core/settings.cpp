// Settings file: reading rules (through a SAX pass, so duplicates and types are seen as they
// are written), the exact file layout, and replacing the file.
#include "core/settings.hpp"


#include "core/json_util.hpp"
#include "core/shortcut.hpp"
#include "core/utf8.hpp"
#include "shell/shell.hpp"

namespace listorik {
namespace {

using json = nlohmann::json;

enum class Field { None, StartMode, Collapse, Theme, AllDesktops, Shortcut };

Field field_for(std::string_view key) {
  if (key == "startMode" || key == "start_mode") return Field::StartMode;
  if (key == "collapseAfterCopy" || key == "collapse_after_copy") return Field::Collapse;
  if (key == "theme") return Field::Theme;
  if (key == "widgetsOnAllDesktops" || key == "widgets_on_all_desktops") return Field::AllDesktops;
  if (key == "newNoteShortcut" || key == "new_note_shortcut") return Field::Shortcut;
  return Field::None;
}

const char* field_name(Field f) {
  switch (f) {
    case Field::StartMode: return "startMode";
    case Field::Collapse: return "collapseAfterCopy";
    case Field::Theme: return "theme";
    case Field::AllDesktops: return "widgetsOnAllDesktops";
    case Field::Shortcut: return "newNoteShortcut";
    default: return "";
  }
}

// Reads one object by the rules; anything nested in unknown members is skipped whole.
class SettingsSax : public json::json_sax_t {
 public:
  Settings result;
  std::string problem;

  bool null() override { return scalar("null"); }
  bool boolean(bool v) override {
    if (!at_member()) return skip_scalar();
    if (current_ == Field::Collapse)
      result.collapse_after_copy = v;
    else if (current_ == Field::AllDesktops)
      result.widgets_on_all_desktops = v;
    else
      return wrong_type();
    return done_member();
  }
  bool number_integer(number_integer_t) override { return scalar("число"); }
  bool number_unsigned(number_unsigned_t) override { return scalar("число"); }
  bool number_float(number_float_t, const string_t&) override { return scalar("число"); }
  bool string(string_t& v) override {
    if (!at_member()) return skip_scalar();
    if (current_ == Field::StartMode) {
      result.start_mode = v;
    } else if (current_ == Field::Theme) {
      result.theme = v;
    } else if (current_ == Field::Shortcut) {
      result.new_note_shortcut = v;
    } else {
      return wrong_type();
    }
    return done_member();
  }
  bool binary(binary_t&) override { return scalar("двоичные данные"); }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return error("значение должно быть объектом JSON");
    return open();
  }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    current_ = field_for(k);
    if (current_ == Field::None) return true;
    bool& seen = current_ == Field::StartMode  ? seen_start_
                 : current_ == Field::Collapse ? seen_collapse_
                 : current_ == Field::Theme    ? seen_theme_
                 : current_ == Field::Shortcut ? seen_shortcut_
                                               : seen_all_desktops_;
    if (seen) return error(std::string("поле ") + field_name(current_) + " задано дважды");
    seen = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    if (problem.empty()) problem = ex.what();
    return false;
  }

 private:
  int depth_ = 0;
  Field current_ = Field::None;
  bool seen_start_ = false, seen_collapse_ = false, seen_theme_ = false, seen_all_desktops_ = false, seen_shortcut_ = false;

  bool at_member() const { return depth_ == 1 && current_ != Field::None; }
  bool done_member() {
    current_ = Field::None;
    return true;
  }
  bool skip_scalar() {
    if (depth_ == 0) return error("значение должно быть объектом JSON");
    return true;
  }
  bool scalar(const char*) {
    if (!at_member()) return skip_scalar();
    return wrong_type();
  }
  bool wrong_type() {
    return error(std::string("поле ") + field_name(current_) +
                 (current_ == Field::Collapse || current_ == Field::AllDesktops ? " должно быть true или false"
                                                                                 : " должно быть строкой"));
  }
  bool open() {
    if (at_member()) return wrong_type();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    if (depth_ == 1) current_ = Field::None;
    return true;
  }
  bool error(std::string text) {
    if (problem.empty()) problem = std::move(text);
    return false;
  }
};

std::string write_string(const std::string& s) {
  return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

Result<Settings> parse_settings_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return fail("метка порядка байтов не допускается");
  if (!is_valid_utf8(text)) return fail("текст не в UTF-8");
  // The JSON reader takes a NUL byte for the end of input; valid JSON never holds one raw.
  if (text.find('\0') != std::string_view::npos) return fail("недопустимый символ NUL");
  SettingsSax sax;
  bool ok = false;
  try {
    // strict: after the object only white space may follow.
    ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  if (!ok) return fail(sax.problem.empty() ? "недопустимый JSON" : sax.problem);
  return sax.result;
}

Result<Settings> settings_from_json(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return fail("значение должно быть объектом JSON");
  // Dumping and re-reading applies exactly the same rules as for the file; the object came
  // from a duplicate-free parse, but "startMode" with "start_mode" still counts twice.
  return parse_settings_text(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

std::string serialize_settings(const Settings& s) {
  return "{\n  \"startMode\": " + write_string(s.start_mode) +
         ",\n  \"collapseAfterCopy\": " + (s.collapse_after_copy ? "true" : "false") +
         ",\n  \"theme\": " + write_string(s.theme) +
         ",\n  \"widgetsOnAllDesktops\": " + (s.widgets_on_all_desktops ? "true" : "false") +
         ",\n  \"newNoteShortcut\": " + write_string(s.new_note_shortcut) + "\n}";
}

std::optional<std::filesystem::path> settings_file_path(shell::Services& services) {
  auto base = services.user_config_dir();
  if (!base || base->empty()) return std::nullopt;
  const auto dir = *base / std::string(kApplicationId);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return dir / "settings.json";
}

Settings read_settings_file(shell::Services& services) {
  const auto path = settings_file_path(services);
  if (!path) return {};
  auto text = services.files().read_regular(*path, kMaxSettingsFileBytes);
  if (!text || !*text) return {};
  auto parsed = parse_settings_text(**text);
  return parsed ? *parsed : Settings{};
}

std::string read_start_mode(shell::Services& services) {
  return read_settings_file(services).start_mode == "widgets" ? "widgets" : "window";
}

Result<SettingsTarget> settings_write_target(shell::Files& files, const std::filesystem::path& path) {
  using shell::FileKind;
  // Followed link by link (no system call resolves a link whose target is missing), with a
  // bound for loops.
  std::filesystem::path at = path;
  for (int hop = 0;; ++hop) {
    auto kind = files.kind(at);
    if (!kind) return fail(kind.error());
    if (*kind != FileKind::Symlink) {
      if (*kind == FileKind::Missing) return SettingsTarget{at, false};
      if (*kind == FileKind::Regular) {
        // A file that is there but does not read as settings is kept, not overwritten.
        auto text = files.read_regular(at, kMaxSettingsFileBytes);
        const bool gone = text && !*text;  // removed meanwhile: nothing to keep
        const bool readable = text && *text && parse_settings_text(**text).ok();
        return SettingsTarget{at, !gone && !readable};
      }
      break;  // a folder, pipe or device
    }
    if (hop >= kMaxSettingsLinks) break;  // a loop, or a chain no one means
    auto next = files.link_target(at);
    if (!next) return fail(next.error());
    at = *next;
  }
  // Anything but a file at the end: nothing is written there (a link to a device must not
  // turn into a write to it). The name in the settings folder is kept aside and replaced.
  return SettingsTarget{path, true};
}

Status write_settings_file(shell::Services& services, const Settings& settings) {
  const auto path = settings_file_path(services);
  if (!path) return fail("не найден каталог настроек");
  shell::Files& files = services.files();
  auto target = settings_write_target(files, *path);
  if (!target) return fail(target.error());
  const auto& file = target->file;
  // Written beside the file and renamed over it, so a crash mid-write never leaves a torn
  // settings file behind. The temporary name is created exclusively: whatever is found under
  // it (a leftover of a crash, a planted link) is removed, never written through.
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  if (auto s = files.remove(tmp); !s) return fail(s.error());
  if (auto s = files.create_exclusive(tmp, serialize_settings(settings)); !s) return fail(s.error());
  std::optional<std::filesystem::path> backup;
  if (target->keep_old) {
    backup = file;
    *backup += ".bak";
    if (auto s = files.rename(file, *backup); !s) {
      (void)files.remove(tmp);
      return fail(s.error());
    }
  }
  if (auto s = files.rename(tmp, file); !s) {
    (void)files.remove(tmp);
    if (backup) (void)files.rename(*backup, file);
    return fail(s.error());
  }
  return success();
}

nlohmann::ordered_json settings_answer(const Settings& read) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["startMode"] = read.start_mode == "widgets" ? "widgets" : "window";
  out["collapseAfterCopy"] = read.collapse_after_copy;
  out["theme"] = (read.theme == "dark" || read.theme == "light") ? read.theme : "auto";
  out["widgetsOnAllDesktops"] = read.widgets_on_all_desktops;
  // Off stays off; a combination that cannot be read gives the default one.
  if (read.new_note_shortcut.empty())
    out["newNoteShortcut"] = "";
  else if (auto s = parse_shortcut(read.new_note_shortcut))
    out["newNoteShortcut"] = shortcut_text(*s);
  else
    out["newNoteShortcut"] = std::string(kDefaultNewNoteShortcut);
  return out;
}

}  // namespace listorik

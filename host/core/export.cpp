// Export names, import reading and backup names.
#include "core/export.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "core/utf8.hpp"

namespace listorik {
namespace {

using json = nlohmann::ordered_json;

// Covers both directions of moving notes through files. For export, titles become file stems that
// are then made unique within a folder; for import, one file's bytes become either a note text, a
// list of checked records, or a refusal with a reason for the user. The backup functions share one
// fixed name format, which lets backups_to_remove tell backups from other files and order them by
// date. The code here works on names and bytes handed to it and does not touch the disk.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool refused_char(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Cuts at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  // s[n] is the first byte to be dropped; if it is a continuation byte, the cut lies inside a
  // character and moves back to its start. "Лис" with a limit of 3 is cut to the 2 bytes of "Л".
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

std::string_view trim_spaces_and_dots(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '.')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.remove_suffix(1);
  return s;
}

// Names some systems keep for devices, whatever the extension.
bool device_name(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> kPlain{"con", "prn", "aux", "nul"};
  const std::string l = ascii_lower(stem);
  if (std::ranges::find(kPlain, l) != kPlain.end()) return true;
  // The digit must be 1 to 9, so "com1" and "LPT9" match while "com0" and "com10" do not.
  return l.size() == 4 && (l.starts_with("com") || l.starts_with("lpt")) && l[3] >= '1' && l[3] <= '9';
}

std::string extension_of(std::string_view name) {
  const auto slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const auto dot = name.find_last_of('.');
  // A name whose only dot comes first, such as ".json", has no extension and is therefore refused
  // on import. Otherwise the result includes the dot, in lower case: "A.MD" gives ".md".
  if (dot == std::string_view::npos || dot == 0) return {};
  return ascii_lower(name.substr(dot));
}

std::string plain_name(std::string_view name) {
  const auto slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return std::string(name);
}

ImportedFile refuse(std::string_view name, std::string_view why) {
  ImportedFile f;
  f.kind = ImportedFile::Kind::refused;
  f.reason = "«" + plain_name(name) + "»: " + std::string(why);
  return f;
}

std::string normalized_line_ends(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      // Skipping the line feed after a carriage return makes the pair one line end; a lone
      // carriage return also becomes one.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

std::string export_stem(std::string_view title) {
  std::string spaced;
  spaced.reserve(title.size());
  bool space = false;
  for (char ch : title) {
    const auto c = static_cast<unsigned char>(ch);
    const bool blank = c == ' ' || refused_char(c);
    if (blank) {
      space = true;
      continue;
    }
    // A run of blanks and refused characters becomes one space, written only when a kept character
    // follows, so none appear at either end: "a/b: c" gives "a b c".
    if (space && !spaced.empty()) spaced.push_back(' ');
    space = false;
    spaced.push_back(ch);
  }
  std::string_view stem = trim_spaces_and_dots(spaced);
  // The second trim is needed because the cut may leave a space or a dot at the new end.
  stem = trim_spaces_and_dots(cut_utf8(stem, kStemLimit));
  if (stem.empty()) return std::string(kUntitled);
  std::string out = is_valid_utf8(stem) ? std::string(stem) : utf8_lossy(stem);
  // The underscore takes the stem out of the reserved names: "CON" becomes "_CON".
  if (device_name(out)) out = "_" + out;
  return out;
}

std::vector<std::string> export_file_names(std::span<const std::string> titles,
                                           std::span<const std::string> present) {
  std::vector<std::string> names;
  names.reserve(titles.size());
  std::set<std::string> taken;
  // Names are compared with ASCII letters in lower case, so two that differ only in that case
  // cannot collide where the file system ignores it.
  for (const auto& p : present) taken.insert(ascii_lower(p));
  for (const auto& title : titles) {
    const std::string stem = export_stem(title);
    std::string name = stem + ".md";
    for (int n = 2; taken.contains(ascii_lower(name)); ++n) name = stem + " (" + std::to_string(n) + ").md";
    taken.insert(ascii_lower(name));
    names.push_back(std::move(name));
  }
  return names;
}

bool is_note_record(const json& v) {
  if (!v.is_object()) return false;
  auto str = [&](const char* k) { return v.contains(k) && v.at(k).is_string(); };
  auto num = [&](const char* k) { return v.contains(k) && v.at(k).is_number(); };
  if (!str("id") || !str("title") || !str("body")) return false;
  const auto& id = v.at("id").get_ref<const std::string&>();
  // The limit counts bytes, not characters: an id holds 1 to 200 of them.
  if (id.empty() || id.size() > 200) return false;
  if (!v.contains("tags") || !v.at("tags").is_array()) return false;
  for (const auto& t : v.at("tags"))
    if (!t.is_string()) return false;
  if (!v.contains("pinned") || !v.at("pinned").is_boolean()) return false;
  if (!num("createdAt") || !num("updatedAt")) return false;
  // The key must be present even for a note that is not deleted; null is then its value. Keys not
  // named in this function are not looked at and do not cause a refusal.
  if (!v.contains("deletedAt")) return false;
  const auto& d = v.at("deletedAt");
  return d.is_null() || d.is_number();
}

ImportedFile read_import_file(std::string_view file_name, std::string_view bytes) {
  const std::string ext = extension_of(file_name);
  const bool text = ext == ".md" || ext == ".txt";
  if (!text && ext != ".json") return refuse(file_name, "такие файлы не импортируются (нужны .md, .txt или .json)");
  if (bytes.size() > kImportFileLimit) return refuse(file_name, "файл больше 5 МиБ");
  // The mark is removed after the size check, so it counts towards the limit, and before parsing,
  // so it ends up neither in a note's text nor in the JSON.
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  if (!is_valid_utf8(bytes)) return refuse(file_name, "текст не в кодировке UTF-8");
  ImportedFile f;
  if (text) {
    f.kind = ImportedFile::Kind::text;
    f.body = normalized_line_ends(bytes);
    return f;
  }
  json parsed;
  try {
    parsed = json::parse(bytes);
  } catch (const std::exception&) {
    return refuse(file_name, "это не резервная копия заметок (не JSON)");
  }
  if (!parsed.is_array()) return refuse(file_name, "это не резервная копия заметок");
  f.kind = ImportedFile::Kind::backup;
  f.records = json::array();
  for (auto& entry : parsed) {
    // An unfit entry is only counted, so one bad record does not cost the user the rest. A good
    // one is moved over whole, with any extra keys it has.
    if (is_note_record(entry))
      f.records.push_back(std::move(entry));
    else
      ++f.skipped;
  }
  // An empty array passes as a backup with no records; only a file whose entries were all skipped
  // is refused.
  if (f.records.empty() && f.skipped > 0) return refuse(file_name, "в файле нет заметок");
  return f;
}

std::string backup_file_name(int year, int month, int day) {
  char buf[32];
  // Zero padding keeps the width fixed for years up to 9999, which is_backup_file_name and the
  // sorting by name rely on: 2024, 3, 5 gives "notes-2024-03-05.json".
  std::snprintf(buf, sizeof buf, "notes-%04d-%02d-%02d.json", year, month, day);
  return buf;
}

bool is_backup_file_name(std::string_view name) {
  // notes-YYYY-MM-DD.json
  constexpr std::string_view pattern = "notes-dddd-dd-dd.json";
  if (name.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // "d" can stand for a digit because the fixed parts of the pattern do not contain that letter.
    // Only the form is tested, so a month of 99 passes too.
    if (pattern[i] == 'd') {
      if (name[i] < '0' || name[i] > '9') return false;
    } else if (name[i] != pattern[i]) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> backups_to_remove(std::span<const std::string> names, std::size_t keep) {
  std::vector<std::string> backups;
  for (const auto& n : names)
    if (is_backup_file_name(n)) backups.push_back(n);
  // The fixed-width date makes the name order the date order.
  std::ranges::sort(backups, std::greater<>());
  if (backups.size() <= keep) return {};
  // The newest `keep` names come first after the descending sort, and the rest are returned. With
  // keep = 2 and backups of 1, 2 and 3 March, only that of 1 March is listed; keep = 0 lists them
  // all.
  return {backups.begin() + static_cast<std::ptrdiff_t>(keep), backups.end()};
}

}  // namespace listorik

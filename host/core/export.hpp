// Rules for the notes' files outside the web view's storage: names of exported notes, reading
// of imported files, and the names of the daily backups. Pure functions, no file access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace listorik {

// Larger files are refused by the import.
inline constexpr std::uintmax_t kImportFileLimit = 5u * 1024u * 1024u;
// Daily backups kept in the backup folder; older ones are removed.
inline constexpr std::size_t kBackupsKept = 14;
// Longest file-name stem written, in bytes (file systems allow 255 for the whole name).
inline constexpr std::size_t kStemLimit = 120;

inline constexpr std::string_view kUntitled = "Без названия";

// A note title made safe as a file-name stem: path separators, characters that other systems
// refuse and control characters become spaces, runs of white space one space, leading and
// trailing spaces and dots go, long titles are cut on a character boundary. Empty → "Без названия".
std::string export_stem(std::string_view title);

// One "<stem>.md" per title, in order; a name already given (ignoring ASCII case, so the files
// survive a copy to a case-blind disk) gets " (2)", " (3)", … before the extension. Names in
// `present` (files already in the folder) count as given, so nothing there is overwritten.
std::vector<std::string> export_file_names(std::span<const std::string> titles,
                                           std::span<const std::string> present = {});

struct ImportedFile {
  enum class Kind { text, backup, refused };
  Kind kind = Kind::refused;
  std::string body;                  // text: the note's body, LF line ends, no BOM
  nlohmann::ordered_json records;    // backup: array of note records of the store's shape
  std::size_t skipped = 0;           // backup: entries that were not note records
  std::string reason;                // refused: why, in Russian; names the file
};

// Reads one chosen file by its name (only the extension matters: .md and .txt are notes,
// .json a backup, case ignored) and its whole content.
ImportedFile read_import_file(std::string_view file_name, std::string_view bytes);

// True for a value of the store's note-record shape.
bool is_note_record(const nlohmann::ordered_json& value);

// "notes-YYYY-MM-DD.json".
std::string backup_file_name(int year, int month, int day);
bool is_backup_file_name(std::string_view name);
// Of the given file names, the backups to remove so that the newest `keep` remain (the date in
// the name orders them); other names are never chosen.
std::vector<std::string> backups_to_remove(std::span<const std::string> names, std::size_t keep = kBackupsKept);

}  // namespace listorik

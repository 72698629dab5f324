// Export file names, import reading and backup naming.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/export.hpp"

namespace listorik {
namespace {

struct StemCase {
  const char* title;
  const char* stem;
};

// Forbidden characters and control characters become spaces, runs of spaces shrink to one, and
// dots and spaces at the ends go: "../../etc/passwd" leaves "etc passwd". If nothing is left, the
// placeholder name is used. Windows device names get an underscore in either case, but COM10 is
// not such a name and stays.
TEST(ExportNames, StemsAreSafeFileNames) {
  const StemCase cases[] = {
      {"Покупки", "Покупки"},
      {"", "Без названия"},
      {"   ", "Без названия"},
      {"../../etc/passwd", "etc passwd"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a b c d e f g h i j"},
      {"tab\there\nnew", "tab here new"},
      {"...hidden...", "hidden"},
      {"..", "Без названия"},
      {"  spaced   out  ", "spaced out"},
      {"CON", "_CON"},
      {"lpt3", "_lpt3"},
      {"COM10", "COM10"},
      {"эмодзи 📌 ок", "эмодзи 📌 ок"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_stem(c.title), c.stem) << "title: " << c.title;
}

// The limit counts bytes, not letters. Each letter here takes two, so 120 bytes hold 60 of them.
// With the leading "x", a cut at 120 would split a letter, so the stem ends at 119: one byte plus
// 59 letters.
TEST(ExportNames, LongTitlesAreCutOnACharacterBoundary) {
  std::string title;
  for (int i = 0; i < 100; ++i) title += "ж";  // 200 bytes
  const std::string stem = export_stem(title);
  EXPECT_EQ(stem.size(), 120u);
  EXPECT_EQ(stem, title.substr(0, 120));
  const std::string odd = "x" + title;  // the cut falls inside a letter
  EXPECT_EQ(export_stem(odd), odd.substr(0, 119));
}

// Clashes are found between the finished names, not the titles: "a/b" and "a b" differ but share a
// stem. The title "План (2)" finds its name already given to the second "План", so it gets a
// number of its own after the one it has. "NOTE" clashes with "Note" yet keeps its own capitals.
TEST(ExportNames, DuplicatesAreNumbered) {
  const std::vector<std::string> titles{"План", "", "План", "план", "План (2)", "", "a/b", "a b"};
  EXPECT_EQ(export_file_names(titles), (std::vector<std::string>{
                                           "План.md",
                                           "Без названия.md",
                                           "План (2).md",
                                           "план.md",  // Cyrillic case is kept apart: only ASCII folds
                                           "План (2) (2).md",
                                           "Без названия (2).md",
                                           "a b.md",
                                           "a b (2).md",
                                       }));
  EXPECT_EQ(export_file_names(std::vector<std::string>{"Note", "NOTE"}),
            (std::vector<std::string>{"Note.md", "NOTE (2).md"}));
  // Files already in the folder are never overwritten.
  EXPECT_EQ(export_file_names(std::vector<std::string>{"План", "Другое"}, std::vector<std::string>{"план.MD", "План.md"}),
            (std::vector<std::string>{"План (2).md", "Другое.md"}));
}

struct TextCase {
  const char* name;
  std::string bytes;
  std::string body;
};

// A leading byte order mark is dropped, and both CRLF and a lone CR become LF. An empty file is a
// valid empty note. The extension is matched without regard to case. In the second case the letter
// after the mark is Cyrillic, which ends the hex escape; a Latin "c" would be read as one more hex
// digit.
TEST(ImportReading, TextFilesBecomeBodies) {
  const TextCase cases[] = {
      {"a.md", "# Заголовок\n- [ ] дело\n", "# Заголовок\n- [ ] дело\n"},
      {"b.TXT", "\xEF\xBB\xBFс BOM", "с BOM"},
      {"c.txt", "одна\r\nдве\r\n", "одна\nдве\n"},
      {"d.md", "old\rmac\r", "old\nmac\n"},
      {"e.md", "", ""},
      {"f.md", "\xEF\xBB\xBF", ""},
      {"dir.with.dots/g.Md", "x", "x"},
  };
  for (const auto& c : cases) {
    const auto f = read_import_file(c.name, c.bytes);
    ASSERT_EQ(f.kind, ImportedFile::Kind::text) << c.name << ": " << f.reason;
    EXPECT_EQ(f.body, c.body) << c.name;
  }
}

struct RefusedCase {
  const char* name;
  std::string bytes;
  const char* reason;
};

// The reason shows the last part of the path, as the first case does for a file in a folder. A
// JSON array whose elements are all unusable is refused, unlike an empty array, which the backup
// test below accepts.
TEST(ImportReading, RefusalsNameTheFile) {
  const RefusedCase cases[] = {
      {"/home/u/latin1.txt", "caf\xE9", "«latin1.txt»: текст не в кодировке UTF-8"},
      {"half.md", "\xD0", "«half.md»: текст не в кодировке UTF-8"},
      {"pic.png", "\x89PNG", "«pic.png»: такие файлы не импортируются (нужны .md, .txt или .json)"},
      {"noext", "text", "«noext»: такие файлы не импортируются (нужны .md, .txt или .json)"},
      {"big.md", std::string(kImportFileLimit + 1, 'a'), "«big.md»: файл больше 5 МиБ"},
      {"x.json", "{\"id\":1}", "«x.json»: это не резервная копия заметок"},
      {"y.json", "[1,", "«y.json»: это не резервная копия заметок (не JSON)"},
      {"z.json", "[{\"id\":\"a\"}]", "«z.json»: в файле нет заметок"},
  };
  for (const auto& c : cases) {
    const auto f = read_import_file(c.name, c.bytes);
    ASSERT_EQ(f.kind, ImportedFile::Kind::refused) << c.name;
    EXPECT_EQ(f.reason, c.reason) << c.name;
  }
  // Exactly the limit is still read.
  EXPECT_EQ(read_import_file("edge.txt", std::string(kImportFileLimit, 'a')).kind, ImportedFile::Kind::text);
}

// Of the five array elements two are kept and three counted as skipped: a number among the tags, a
// record without deletedAt, and a bare string. A null deletedAt is accepted, so the key must be
// present even for a note that is not deleted. The byte order mark is tolerated before JSON too.
TEST(ImportReading, BackupsKeepNoteRecordsAndSkipTheRest) {
  const std::string good =
      R"({"id":"11111111-1111-4111-8111-111111111111","title":"T","body":"# T","tags":["x"],"pinned":false,)"
      R"("createdAt":1,"updatedAt":2,"deletedAt":null})";
  const std::string deleted =
      R"({"id":"22222222-2222-4222-8222-222222222222","title":"","body":"","tags":[],"pinned":true,)"
      R"("createdAt":1,"updatedAt":5,"deletedAt":5})";
  const std::string wrong_tags =
      R"({"id":"3","title":"","body":"","tags":[1],"pinned":false,"createdAt":1,"updatedAt":1,"deletedAt":null})";
  const std::string no_deleted_at = R"({"id":"4","title":"","body":"","tags":[],"pinned":false,"createdAt":1,"updatedAt":1})";
  const auto f = read_import_file("notes-2026-01-02.json",
                                  "\xEF\xBB\xBF[" + good + "," + deleted + "," + wrong_tags + "," + no_deleted_at + ",\"s\"]");
  ASSERT_EQ(f.kind, ImportedFile::Kind::backup) << f.reason;
  // An ASSERT, since the lines below index both records.
  ASSERT_EQ(f.records.size(), 2u);
  EXPECT_EQ(f.records[0].dump(), good);  // the record's own key order and values
  EXPECT_EQ(f.records[1]["deletedAt"], 5);
  EXPECT_EQ(f.skipped, 3u);
  EXPECT_EQ(read_import_file("empty.json", "[]").kind, ImportedFile::Kind::backup);
}

// The digits are padded with zeros to a fixed width, so sorting the names also sorts the dates.
TEST(BackupNames, NamesAndPruning) {
  EXPECT_EQ(backup_file_name(2026, 3, 7), "notes-2026-03-07.json");
  EXPECT_TRUE(is_backup_file_name("notes-2026-03-07.json"));
  for (const char* n : {"notes-2026-3-07.json", "notes-2026-03-07.json.tmp", "Notes-2026-03-07.json",
                        "notes-2026-03-07.jso", "notes-abcd-03-07.json", "other.json"})
    EXPECT_FALSE(is_backup_file_name(n)) << n;

  std::vector<std::string> names;
  for (int d = 1; d <= 16; ++d) names.push_back(backup_file_name(2026, 1, d));
  names.push_back(backup_file_name(2025, 12, 31));
  names.push_back("keep-me.json");
  names.push_back("notes-2026-01-20.json.tmp");
  // Seventeen of the names are backups: sixteen days of January 2026 and the last day of 2025. The
  // newest fourteen stay, 3 to 16 January, and the other three are returned newest first. The two
  // names that do not fit the pattern are neither counted nor returned.
  const auto gone = backups_to_remove(names);
  EXPECT_EQ(gone, (std::vector<std::string>{"notes-2026-01-02.json", "notes-2026-01-01.json", "notes-2025-12-31.json"}));
  // Exactly fourteen backups is still within what is kept, so nothing is to be removed.
  EXPECT_TRUE(backups_to_remove(std::vector<std::string>(names.begin(), names.begin() + 14)).empty());
}

}  // namespace
}  // namespace listorik

// Backups, export and import: the file side of the panel's "notes.*" operations.
//
// Requests stay small whatever the number of notes: the panel sends records in parts
// ("first" starts a batch, "last" ends it and makes the host act), so no single message has to
// carry the whole collection. The batch lives here, per calling window, between the parts.
#include "platform/linux/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "core/export.hpp"
#include "core/json_util.hpp"
#include "core/settings.hpp"
#include "platform/linux/hotkey.hpp"
#include "platform/linux/shell_impl.hpp"

namespace listorik::gtk {
namespace {

namespace fs = std::filesystem;

// Bound on one batch, far above any real collection: a runaway sender cannot exhaust memory.
constexpr std::size_t kBatchLimit = 256u * 1024u * 1024u;

// What has arrived so far of one collection; take_part fills it and the caller resets it after the
// last part.
struct Batch {
  json items = json::array();
  // Running total of the serialized size of the accepted parts, not of the memory they occupy; it
  // is what kBatchLimit is compared with.
  std::size_t bytes = 0;
};

// Unfinished work of one window. Backup and export keep separate batches, so their parts can
// interleave without mixing.
struct Session {
  std::optional<Batch> backup;
  std::optional<Batch> export_notes;
  // Set by export_choose and cleared when export_write receives the last part, so each choice of
  // folder serves one export.
  std::optional<fs::path> export_folder;
};

// Keyed by window label. Elements of a std::map stay put when others are inserted, so a handler
// may keep its reference to a session while another window's session is added.
std::map<std::string, Session>& sessions() {
  static std::map<std::string, Session> s;
  return s;
}

// Three states matter: no value means a real dialog is shown, a value with paths stands for a
// selection, and a value holding an empty list stands for a cancelled dialog.
std::optional<std::vector<std::string>>& preset() {
  static std::optional<std::vector<std::string>> p;
  return p;
}

// Reads errno at the moment of the call, so it has to run before any cleanup call that could
// overwrite it.
std::string errno_text(const std::string& what) { return what + ": " + os_error_text(errno); }

// Adds one part to a batch; answers an error text when the part is malformed or too big.
Result<bool> take_part(std::optional<Batch>& batch, const json& req, const char* key) {
  auto first = req.find("first");
  auto last = req.find("last");
  auto items = req.find(key);
  if (first == req.end() || !first->is_boolean() || last == req.end() || !last->is_boolean())
    return fail("параметры first и last должны быть true или false");
  if (items == req.end() || !items->is_array()) return fail(std::string("параметр ") + key + " должен быть массивом");
  // "first" discards whatever an unfinished batch had collected. A part that finds no open batch
  // opens one too, even with "first" false.
  if (first->get<bool>() || !batch) batch.emplace();
  // The part is measured by serializing it again, and counted before its items are copied, so a
  // part that crosses the limit is not added.
  const std::size_t size = items->dump().size();
  batch->bytes += size;
  if (batch->bytes > kBatchLimit) {
    // Going over the limit drops the whole batch and frees its memory, not just the last part.
    batch.reset();
    return fail("слишком много данных");
  }
  for (const auto& item : *items) batch->items.push_back(item);
  // True tells the caller that the batch is complete: a collection sent in three parts answers
  // false, false, true. The caller then consumes and resets the batch.
  return last->get<bool>();
}

// Writes the whole text to a new file next to `target`, flushes it to disk, then renames it
// over `target` and flushes the folder, so a crash leaves the old file or the new one whole.
Status write_atomically(const fs::path& target, const std::string& text) {
  // The temporary file sits in the same folder because rename replaces a file atomically only
  // within one file system.
  const fs::path tmp = target.string() + ".tmp";
  // O_TRUNC reuses a leftover from an interrupted run, O_NOFOLLOW refuses a symbolic link under
  // that name, and mode 0600 keeps the notes readable by their owner only.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(errno_text("не удалось создать " + tmp.filename().string()));
  std::size_t done = 0;
  while (done < text.size()) {
    // write may accept fewer bytes than asked, so the loop continues from `done` until the whole
    // text is out.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The message is built before close and unlink, which could change errno.
      const std::string e = errno_text("не удалось записать " + tmp.filename().string());
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail(e);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the new name
  // pointing at incomplete contents.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string e = errno_text("не удалось записать " + tmp.filename().string());
    ::unlink(tmp.c_str());
    return fail(e);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const std::string e = errno_text("не удалось заменить " + target.filename().string());
    ::unlink(tmp.c_str());
    return fail(e);
  }
  // Best effort: by now the new file is in place, so a folder that cannot be opened or flushed
  // does not turn the result into a failure.
  if (int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return success();
}

// A folder that cannot be opened yields an empty list, because the error goes into `ec` and the
// loop has nothing to visit.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  return names;
}

// Uses the local calendar day. Both notes.backup_needed and write_backup go through this name, so
// a second backup on the same day replaces the first one.
std::string today_backup_name() {
  GDateTime* now = g_date_time_new_now_local();
  std::string name = backup_file_name(g_date_time_get_year(now), g_date_time_get_month(now),
                                      g_date_time_get_day_of_month(now));
  g_date_time_unref(now);
  return name;
}

Status ensure_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // create_directories reports no error for a folder that already exists; the second test makes
  // sure that the result really is a directory.
  if (ec || !fs::is_directory(folder, ec)) return fail("не удалось создать папку резервных копий");
  return success();
}

Result<json> write_backup(const json& records) {
  const fs::path folder = backup_folder();
  if (auto s = ensure_folder(folder); !s) return fail(s.error());
  const fs::path target = folder / today_backup_name();
  // Indented with tabs, non-ASCII text kept as it is. The replace handler substitutes invalid
  // UTF-8, where the default one would throw and lose the backup.
  if (auto s = write_atomically(target, records.dump(1, '\t', false, json::error_handler_t::replace) + "\n"); !s)
    return fail(s.error());
  // Old backups are removed only after the new one is in place, so a failed write costs none of
  // them. A removal that fails is ignored.
  for (const auto& old : backups_to_remove(names_in(folder))) {
    std::error_code ec;
    fs::remove(folder / old, ec);
  }
  return json(target.filename().string());
}

// The user's choice: a folder (export) or files (import); empty when cancelled.
std::vector<std::string> choose(NativeWindow& caller, bool folder) {
  // A preset answer is used up by the first chooser that asks; the next one shows a dialog again.
  if (auto& p = preset(); p) {
    auto answer = std::move(*p);
    p.reset();
    return answer;
  }
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      folder ? "Куда сохранить заметки" : "Импорт заметок", caller.gtk_window(),
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "Отмена", GTK_RESPONSE_CANCEL,
      folder ? "Сохранить сюда" : "Импортировать", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // The answer is taken as file names, so only places that have a local path may be offered.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_create_folders(chooser, folder);
  if (!folder) {
    gtk_file_chooser_set_select_multiple(chooser, TRUE);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Заметки (.md, .txt) и резервные копии (.json)");
    for (const char* pattern : {"*.md", "*.MD", "*.Md", "*.txt", "*.TXT", "*.Txt", "*.json", "*.JSON"})
      gtk_file_filter_add_pattern(filter, pattern);
    gtk_file_chooser_add_filter(chooser, filter);
  }
  std::vector<std::string> answer;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    // The list and each string in it belong to the caller: the string is copied into `answer` and
    // freed, then the list itself.
    for (GSList* f = files; f; f = f->next) {
      answer.emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  gtk_widget_destroy(dialog);
  return answer;
}

Result<json> export_choose(NativeWindow& caller) {
  auto& session = sessions()[caller.label()];
  // Choosing again abandons an export in progress, even if the dialog is then cancelled, and
  // export_write refuses parts until a folder has been chosen.
  session.export_folder.reset();
  session.export_notes.reset();
  auto chosen = choose(caller, true);
  // False means cancelled, which the panel can tell apart from an error.
  if (chosen.empty()) return json(false);
  std::error_code ec;
  if (!fs::is_directory(chosen.front(), ec)) return fail("выбранная папка недоступна");
  session.export_folder = fs::path(chosen.front());
  return json(true);
}

Status write_note_file(const fs::path& path, const std::string& body, double updated_at) {
  // O_EXCL makes creation fail if the name already exists, so a file that appeared after the
  // folder was listed is reported, not overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail(errno_text("не удалось создать «" + path.filename().string() + "»"));
  std::size_t done = 0;
  while (done < body.size()) {
    const ssize_t n = ::write(fd, body.data() + done, body.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string e = errno_text("не удалось записать «" + path.filename().string() + "»");
      ::close(fd);
      return fail(e);
    }
    done += static_cast<std::size_t>(n);
  }
  // Milliseconds become the file's modification time: 1500 gives 1 second and 500000000
  // nanoseconds. Zero, used when a note has no numeric "updatedAt", leaves the time of writing. It
  // follows the writes because they would set the time anew.
  if (updated_at > 0) {
    const auto ms = static_cast<long long>(updated_at);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = static_cast<time_t>(ms / 1000);
    times[1].tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    ::futimens(fd, times);
  }
  if (::close(fd) != 0) return fail(errno_text("не удалось записать «" + path.filename().string() + "»"));
  return success();
}

Result<json> export_write(NativeWindow& caller, const json& req) {
  auto& session = sessions()[caller.label()];
  if (!session.export_folder) return fail("папка для экспорта не выбрана");
  auto last = take_part(session.export_notes, req, "notes");
  if (!last) return fail(last.error());
  // Null acknowledges a part that is not the last; the counts come only with the final answer.
  if (!*last) return json(nullptr);
  // The notes and the folder are taken out before the session is cleared, and clearing comes
  // before writing, so even a partly failed export needs a new choice of folder.
  const json notes = std::move(session.export_notes->items);
  const fs::path folder = *session.export_folder;
  session.export_notes.reset();
  session.export_folder.reset();

  std::vector<std::string> titles;
  // A note without a usable title still adds an empty string, keeping `titles` in step with
  // `notes`; below, names[i] is taken as the name for notes[i].
  for (const auto& n : notes)
    titles.push_back(n.is_object() && n.contains("title") && n.at("title").is_string() ? n.at("title").get<std::string>() : "");
  const auto names = export_file_names(titles, names_in(folder));
  int written = 0;
  json failed = json::array();
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const json& n = notes[i];
    const std::string body = n.is_object() && n.contains("body") && n.at("body").is_string() ? n.at("body").get<std::string>() : "";
    const double updated = n.is_object() && n.contains("updatedAt") && n.at("updatedAt").is_number() ? n.at("updatedAt").get<double>() : 0;
    // One failure does not stop the rest: its text is collected, and the remaining notes are still
    // written.
    if (auto s = write_note_file(folder / names[i], body, updated); s)
      ++written;
    else
      failed.push_back(s.error());
  }
  return json{{"written", written}, {"failed", failed}};
}

Result<json> import_choose(NativeWindow& caller) {
  auto chosen = choose(caller, false);
  json out{{"notes", json::array()}, {"records", json::array()}, {"refused", json::array()}};
  // Null marks a cancelled dialog, as opposed to an object whose lists are empty.
  if (chosen.empty()) return json(nullptr);
  for (const auto& path : chosen) {
    const std::string name = fs::path(path).filename().string();
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
      out["refused"].push_back("«" + name + "»: не удалось прочитать файл");
      continue;
    }
    // The size is checked before the contents are loaded, so an oversized file is never read into
    // memory. Like the other refusals here, it skips just that file.
    if (size > kImportFileLimit) {
      out["refused"].push_back("«" + name + "»: файл больше 5 МиБ");
      continue;
    }
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
      out["refused"].push_back("«" + name + "»: не удалось прочитать файл");
      continue;
    }
    // The length is passed along, so zero bytes inside a file do not cut it short.
    const auto file = read_import_file(path, std::string_view(contents, length));
    g_free(contents);
    switch (file.kind) {
      case ImportedFile::Kind::text:
        out["notes"].push_back(file.body);
        break;
      case ImportedFile::Kind::backup:
        for (const auto& r : file.records) out["records"].push_back(r);
        break;
      case ImportedFile::Kind::refused:
        out["refused"].push_back(file.reason);
        break;
    }
  }
  return out;
}

}  // namespace

fs::path backup_folder() {
  return fs::path(g_get_user_data_dir()) / std::string(kApplicationId) / "backups";
}

void preset_chooser_answer(std::vector<std::string> paths) { preset() = std::move(paths); }

bool is_notes_operation(const std::string& op) { return op.starts_with("notes."); }

Result<json> run_notes_operation(NativeWindow& caller, const std::string& op, const json& req) {
  if (op == "notes.backup_needed") {
    std::error_code ec;
    // If the check itself fails, exists answers false and a backup is reported as needed.
    return json(!fs::exists(backup_folder() / today_backup_name(), ec));
  }
  if (op == "notes.backup_write") {
    auto& session = sessions()[caller.label()];
    auto last = take_part(session.backup, req, "records");
    if (!last) return fail(last.error());
    if (!*last) return json(nullptr);
    json records = json::array();
    // Items that are not note records are dropped silently. Moving them out is fine because the
    // batch is reset right after.
    for (auto& r : session.backup->items)
      if (is_note_record(r)) records.push_back(std::move(r));
    session.backup.reset();
    return write_backup(records);
  }
  // The new-note shortcut's state, for the settings dialog.
  if (op == "notes.shortcut_status") return hotkey_status();
  if (op == "notes.export_choose") return export_choose(caller);
  if (op == "notes.export_write") return export_write(caller, req);
  if (op == "notes.import_choose") return import_choose(caller);
  return fail("операция «" + op + "» не поддерживается");
}

}  // namespace listorik::gtk
